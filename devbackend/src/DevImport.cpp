/*
 * Turns a spreadsheet into CSV text for the client. The request body brings either the file itself
 * as base64 or a link to an object in this backend's storage, and both ways end in the same raw
 * bytes. Whatever needs the database or the token secret is settled first, in the handler; the
 * conversion alone is handed on as the response's background function. Failures are thrown as
 * DevError: those about the link or the encoding from the handler, those about the content from
 * the conversion.
 */
#include "DevBackend.h"
#include "DevJwt.h"
#include "DevSpreadsheet.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QUrl>

namespace {
constexpr qsizetype kMaxImportBytes = 10 * 1024 * 1024;

// A zero byte is valid UTF-8, so it has to be ruled out separately to keep binary files from
// passing as text. Empty input does not count as text either.
bool looksLikeText(const QByteArray &bytes)
{
    if (bytes.contains('\0'))
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    return !decoder.hasError() && !text.isEmpty();
}

// Any of the accepted forms to CSV, or the error code of an unreadable file.
QString toCsv(const QByteArray &bytes)
{
    if (bytes.size() > kMaxImportBytes)
        throw DevError::function(413, "too_large", "The file is larger than 10 MB");
    // The content decides, not a file name. A zip that is no workbook ends in the error below and
    // does not fall through to the text check.
    if (bytes.startsWith("PK\x03\x04")) {
        if (const auto csv = DevSpreadsheet::xlsxToCsv(bytes))
            return *csv;
        throw DevError::function(400, "not_a_spreadsheet", "The file is not a readable workbook");
    }
    if (bytes.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1"))) {
        if (const auto csv = DevSpreadsheet::xlsToCsv(bytes))
            return *csv;
        throw DevError::function(400, "not_a_spreadsheet", "The file is not a readable workbook");
    }
    if (looksLikeText(bytes)) {
        QString text = QString::fromUtf8(bytes);
        // A byte order mark left in front would become part of the first cell.
        if (text.startsWith(QChar(0xfeff)))
            text.remove(0, 1);
        return text;
    }
    throw DevError::function(400, "not_a_spreadsheet", "The file is not a spreadsheet");
}

// The file is read on a worker: a workbook of many cells takes long, and other clients are served meanwhile.
DevHttpResponse parsedOffThread(QByteArray bytes)
{
    DevHttpResponse r;
    // The function owns its bytes and captures nothing of the backend, as
    // DevHttpResponse::background asks. A DevError from toCsv leaves through this call, not
    // through handleImport.
    r.background = [bytes = std::move(bytes)] { return DevHttpResponse::json(200, QJsonObject{{"text", toCsv(bytes)}}); };
    return r;
}
} // namespace

DevHttpResponse DevBackend::handleImport(const QJsonObject &body, const QString &uid)
{
    // The file wins when both keys are given. Despite the key's name, old binary workbooks and
    // plain text are taken too, since toCsv goes by content.
    if (body.contains("xlsx_base64")) {
        const QByteArray encoded = body.value("xlsx_base64").toString().toLatin1();
        // Four characters carry three bytes, so 10485760 bytes need 13981016 characters and the
        // bound here is 13981017. This spares decoding far too long input; toCsv checks the exact
        // size afterwards.
        if (encoded.size() > kMaxImportBytes * 4 / 3 + 4)
            throw DevError::function(413, "too_large", "The file is larger than 10 MB");
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || (*decoded).isEmpty())
            throw DevError::function(400, "not_a_spreadsheet", "xlsx_base64 is not base64");
        return parsedOffThread(*std::move(decoded));
    }
    const QUrl url(body.value("url").toString().trimmed(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) || url.host().isEmpty())
        throw DevError::function(400, "unsupported_host", "A link to a spreadsheet is required");
    const QString host = url.host().toLower();
    if (host.endsWith(QLatin1String("icloud.com")) && url.path().contains(QLatin1String("numbers")))
        throw DevError::function(400, "numbers_link_unsupported", "Numbers links cannot be imported; export the sheet as CSV");
    // Only files this backend holds can be fetched here: no outside network from a local stand-in.
    const QUrl base(baseUrl());
    // port() is -1 when a link names no port, so the link has to spell it the way baseUrl() does.
    if (host != base.host() || url.port() != base.port())
        throw DevError::function(400, "unsupported_host", "Only files stored in this backend can be imported locally");
    const QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    QString bucket, name;
    const auto split = [&](const QByteArray &rest) {
        // `sheets/a%20b/c.xlsx` gives the bucket `sheets` and the name `a b/c.xlsx`: the first
        // slash cuts, later ones belong to the name.
        const QString decoded = QUrl::fromPercentEncoding(rest);
        bucket = decoded.section(QLatin1Char('/'), 0, 0);
        name = decoded.section(QLatin1Char('/'), 1);
    };
    if (path.startsWith("/storage/v1/object/public/")) {
        split(path.mid(26));
        if (bucket != QLatin1String("profile-avatars"))
            throw DevError::function(400, "sheet_not_public", "The file is not public");
    } else if (path.startsWith("/storage/v1/object/sign/")) {
        split(path.mid(24));
        const QString token = QUrlQuery(url).queryItemValue(QStringLiteral("token"));
        const auto verified = DevJwt::verify(token.toLatin1(), m_jwtSecret, QDateTime::currentSecsSinceEpoch());
        // The claim has to name this very object, or a link signed for one file would open
        // another.
        if (verified.failure != DevJwt::Failure::None || verified.claims.value("url").toString() != bucket + QLatin1Char('/') + name)
            throw DevError::function(400, "sheet_not_public", "The link is not valid any more");
    } else {
        throw DevError::function(400, "unsupported_host", "Only storage links of this backend can be imported locally");
    }
    Q_UNUSED(uid);
    const auto row = m_db.row(QStringLiteral("SELECT content FROM storage_objects WHERE bucket = ? AND name = ?"), {bucket, name});
    if (!row)
        throw DevError::function(502, "fetch_failed", "The file could not be fetched");
    // The content is read from the database here, before the worker starts, because the background
    // function must not touch the database.
    return parsedOffThread(row->value(0).toByteArray());
}
