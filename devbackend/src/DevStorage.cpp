/*
 * Serves the storage routes: uploads, downloads, signed links and deletions of objects held as
 * rows of storage_objects. A request's raw path is first parsed into a bucket and an object name,
 * and that pair is the key for the lookups that follow. Public and signed-link downloads are
 * answered before a caller is identified; past them, a valid bearer token of an existing user is
 * required and the name must lie in that user's folder. A refused check throws a DevError, so the
 * code after it can rely on the check having held. An upload must pass the size limit and then the
 * account's quota before its row is written.
 */
#include "DevBackend.h"
#include "DevJwt.h"
#include "DevTime.h"
#include "DevValues.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUrl>

namespace {
// 52,428,800 bytes. It is compared with the whole request body, so the framing of a multipart form
// counts towards it as well as the file.
constexpr qint64 kMaxObjectBytes = 50LL * 1024 * 1024;
// The longest lifetime a signed link may ask for, as the hosted service bounds it.
constexpr qint64 kMaxSignedUrlSeconds = 365LL * 24 * 60 * 60;

struct Bucket {
    const char *name;
    bool isPublic;
};
// A new bucket needs an entry here, because parseObject refuses a name that bucketNamed does not
// find. The flag opens downloads without a token under object/public/ and has no say in writing,
// which needs the caller's own folder in either kind of bucket.
constexpr Bucket kBuckets[] = {{"library-assets", false}, {"profile-avatars", true}};

// Returns a pointer into the static table, so nothing has to be freed, or null for an unknown
// name. The match is exact, letter case included.
const Bucket *bucketNamed(const QString &name)
{
    for (const Bucket &b : kBuckets)
        if (name == QLatin1String(b.name))
            return &b;
    return nullptr;
}

// "bucket/seg/seg" from the raw path after the route: segments decoded one by one,
// empty ones dropped, dot segments and control characters refused.
struct ObjectRef {
    QString bucket;
    QString name; // decoded, normalised, joined with "/"
};

// Turns "library-assets//u1/a%20b.png" into the bucket "library-assets" and the name "u1/a b.png".
// With nameRequired false a bare bucket is accepted and the name stays empty. Since unknown
// buckets are refused here, callers may use the result of bucketNamed for ref.bucket without a
// null check.
ObjectRef parseObject(const QByteArray &rawRest, bool nameRequired)
{
    QStringList segments;
    for (const QByteArray &raw : rawRest.split('/')) {
        if (raw.isEmpty())
            continue;
        // Decoding comes after the split on purpose. An encoded "%2F" then turns up as a slash
        // inside one segment and is refused below, where decoding first would have made it a
        // separator.
        const QString segment = QString::fromUtf8(QByteArray::fromPercentEncoding(raw));
        if (segment == QLatin1String(".") || segment == QLatin1String("..") || segment.contains(QLatin1Char('/')) ||
            segment.contains(QLatin1Char('\\')))
            throw DevError::storage(400, "InvalidKey", QStringLiteral("Invalid key: %1").arg(segment));
        for (const QChar c : segment)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                throw DevError::storage(400, "InvalidKey", "Invalid key");
        segments << segment;
    }
    if (segments.isEmpty())
        throw DevError::storage(400, "InvalidRequest", "Bucket name is required");
    // Braced initialisers are evaluated from left to right, so takeFirst has removed the bucket
    // before join puts the remaining segments together. Building the two values as ordinary
    // function arguments would lose that guarantee.
    ObjectRef ref{segments.takeFirst(), segments.join(QLatin1Char('/'))};
    if (!bucketNamed(ref.bucket))
        throw DevError::storage(404, "NoSuchBucket", "Bucket not found");
    if (nameRequired && ref.name.isEmpty())
        throw DevError::storage(400, "InvalidKey", "Object name is required");
    // The limit counts UTF-8 bytes rather than characters: 400 Chinese characters take 1200 bytes
    // and are refused.
    if (ref.name.toUtf8().size() > 1024)
        throw DevError::storage(400, "InvalidKey", "Object name is too long");
    return ref;
}

// Gives the user id from the bearer token, or throws. A missing header, an expired token and a bad
// signature are 401, while a valid token of another role is 403. The id is put through normalUuid,
// so that later comparisons work on one spelling, and the caller still has to check that the user
// exists.
QString storageCaller(const DevHttpRequest &request, const QByteArray &secret)
{
    const QByteArray auth = request.header("authorization");
    if (!auth.startsWith("Bearer ") && !auth.startsWith("bearer "))
        throw DevError::storage(401, "Unauthorized", "headers must have required property 'authorization'");
    // The offset 7 is the length of "Bearer " with its space, the same for both spellings accepted
    // above.
    const auto verified = DevJwt::verify(auth.mid(7).trimmed(), secret, QDateTime::currentSecsSinceEpoch());
    if (verified.failure == DevJwt::Failure::Expired)
        throw DevError::storage(401, "InvalidJWT", "jwt expired");
    if (verified.failure != DevJwt::Failure::None)
        throw DevError::storage(401, "InvalidJWT", "invalid signature");
    if (verified.claims.value("role").toString() != QLatin1String("authenticated"))
        throw DevError::storage(403, "AccessDenied", "new row violates row-level security policy");
    return DevValues::normalUuid(verified.claims.value("sub").toString());
}

// Only the caller's own folder: the first segment is the user id.
void requireOwnPrefix(const ObjectRef &ref, const QString &uid)
{
    // The slash test asks for something below the folder: "u1/a.png" passes for the user u1, but
    // "u1" alone does not. As parseObject drops empty segments, a slash in the name means that a
    // second segment follows.
    const QString first = ref.name.section(QLatin1Char('/'), 0, 0);
    // Exactly the id as the token carries it: the usage count and the account's deletion find objects by it.
    if (uid.isEmpty() || first != uid || !ref.name.contains(QLatin1Char('/')))
        throw DevError::storage(403, "AccessDenied", "new row violates row-level security policy");
}

// Expects the row's columns in the order content, mime_type, cache_control, id, which the download
// queries must keep. For HEAD the headers are the same and the body is left empty. An empty type
// is answered as application/octet-stream and empty caching as no-cache.
DevHttpResponse objectResponse(const QVariantList &row, bool head)
{
    DevHttpResponse r;
    r.status = 200;
    r.body = head ? QByteArray() : row.value(0).toByteArray();
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray(row.value(1).toString().isEmpty() ? QByteArray("application/octet-stream")
                                                                       : row.value(1).toString().toUtf8())));
    r.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray(row.value(2).toString().isEmpty() ? QByteArray("no-cache")
                                                                        : row.value(2).toString().toUtf8())));
    r.headers.append(qMakePair(QByteArray("ETag"), QByteArray('"' + row.value(3).toString().toUtf8() + '"')));
    return r;
}

// An upload's bytes, type and caching: the body itself, or the file part of a form (what a browser client
// sends for a Blob), whose "cacheControl" field gives the seconds of max-age.
struct Upload {
    QByteArray content;
    QByteArray contentType;
    QByteArray cacheControl;
};

// Finds one parameter of a header such as form-data; name="file"; filename="a.png", where "name"
// gives file without its quotes. The name must be passed in lower case, because the part is
// lowered before the comparison. Matching at the start of a part keeps "name" from finding
// "filename". A missing parameter gives an empty array.
QByteArray headerParameter(const QByteArray &value, const QByteArray &name)
{
    for (const QByteArray &raw : value.split(';')) {
        const QByteArray part = raw.trimmed();
        if (!part.toLower().startsWith(QByteArray(name + "=")))
            continue;
        QByteArray v = part.mid(name.size() + 1).trimmed();
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.mid(1, v.size() - 2);
        return v;
    }
    return {};
}

// Any content type other than multipart/form-data means that the body is the object itself, with
// the type and caching taken from the request's headers. A form is walked part by part; the first
// part with a filename becomes the object, and a form without one is refused.
Upload uploadOf(const DevHttpRequest &request)
{
    const QByteArray type = request.header("content-type");
    if (!type.toLower().startsWith("multipart/form-data"))
        return {request.body, type, request.header("cache-control")};
    const QByteArray boundary = headerParameter(type, "boundary");
    if (boundary.isEmpty() || boundary.size() > 200)
        throw DevError::storage(400, "InvalidRequest", "The multipart body has no boundary");
    const QByteArray delimiter = "--" + boundary;
    const QByteArray &body = request.body;
    Upload upload;
    bool file = false;
    QByteArray cacheSeconds;
    qsizetype at = body.indexOf(delimiter);
    // At the top of each round "at" points to the start of a delimiter. A part without the end of
    // its headers, or without a delimiter after its content, ends the walk and is not used, so a
    // form cut off inside its file is refused below.
    while (at >= 0) {
        at += delimiter.size();
        if (body.mid(at, 2) == "--")
            break; // the closing delimiter
        const qsizetype headEnd = body.indexOf("\r\n\r\n", at);
        if (headEnd < 0)
            break;
        // The line break before a delimiter belongs to the delimiter and not to the content.
        // Searching for both together leaves it out of the stored bytes, which would otherwise
        // grow by two.
        const qsizetype next = body.indexOf(QByteArray("\r\n" + delimiter), headEnd + 4);
        if (next < 0)
            break;
        QByteArray disposition, partType;
        for (const QByteArray &line : body.mid(at, headEnd - at).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            if (name == "content-disposition")
                disposition = line.mid(colon + 1).trimmed();
            else if (name == "content-type")
                partType = line.mid(colon + 1).trimmed();
        }
        const QByteArray content = body.mid(headEnd + 4, next - headEnd - 4);
        // Once a file has been taken, a further file part is not stored, and the first one keeps
        // its content and type.
        if (!file && disposition.contains("filename=")) {
            file = true;
            upload.content = content;
            upload.contentType = partType.isEmpty() ? QByteArray("application/octet-stream") : partType;
        } else if (headerParameter(disposition, "name") == "cacheControl") {
            cacheSeconds = content.trimmed();
        }
        // Skips the line break only, so that the next round starts on the delimiter itself.
        at = next + 2;
    }
    if (!file)
        throw DevError::storage(400, "InvalidRequest", "The multipart body has no file");
    // A form field of 3600 is stored as "max-age=3600". Without the field the caching stays empty,
    // and the request's own cache-control header is not consulted for a form.
    if (!cacheSeconds.isEmpty())
        upload.cacheControl = "max-age=" + cacheSeconds;
    return upload;
}

// A link with "download" (given a name or empty) is served as an attachment: the browser saves it under that
// name, or the object's own, instead of showing it.
void offerAsDownload(DevHttpResponse &response, const DevHttpRequest &request, const ObjectRef &ref)
{
    // The first "download" item decides and ends the loop. An empty value falls back to the last
    // segment of the object's name.
    for (const auto &[key, value] : devQueryItems(request.query)) {
        if (key != QLatin1String("download"))
            continue;
        const QString name = value.isEmpty() ? ref.name.section(QLatin1Char('/'), -1) : value;
        QByteArray ascii;
        // Quotes, backslashes, control characters and anything beyond ASCII become underscores, so
        // the value cannot break out of its quoted string or its header line. A name like "报告.pdf"
        // is sent as "__.pdf" here and in full, percent-encoded, in filename*.
        for (const QChar c : name)
            ascii += (c.unicode() >= 0x20 && c.unicode() < 0x7f && c != QLatin1Char('"') && c != QLatin1Char('\\')) ? char(c.unicode()) : '_';
        response.setHeader("Content-Disposition",
                           "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + QUrl::toPercentEncoding(name));
        return;
    }
}
} // namespace

// Adds up the sizes in both buckets of the objects that lie in the user's folder and are owned by
// the user. SUM over no rows is null, which COALESCE turns into 0 for an account without objects.
qint64 DevBackend::storageUsed(const QString &uid) const
{
    return m_db.scalar(QStringLiteral("SELECT COALESCE(SUM(size), 0) FROM storage_objects WHERE name LIKE ? AND owner = ?"),
                       {QString(uid + QStringLiteral("/%")), uid})
        .toLongLong();
}

// Tries the routes from the most open to the most restricted, so their order matters: the public
// and the signed download return before storageCaller would demand a token. What matches no route
// or method ends at the unserved error on the last line.
DevHttpResponse DevBackend::handleStorage(const DevHttpRequest &request, const QString &restDecoded)
{
    Q_UNUSED(restDecoded);
    const QByteArray method = request.method;
    // Work on the raw path so that an encoded "/" or ".." inside a segment is seen as such.
    const QByteArray raw = request.path.mid(QByteArray("/storage/v1/").size());
    // Listing, moving, copying, object details, signed upload links, buckets and image transforms: the app
    // uses none of them.
    for (const char *unserved : {"object/list/", "object/move", "object/copy", "object/info/", "object/upload/sign/", "bucket", "render/"})
        if (raw.startsWith(unserved))
            throw DevError::unserved();

    // The numbers given to mid() in this method are the lengths of the prefixes just tested: 14
    // for "object/public/", 12 for "object/sign/" and 7 for "object/". A changed prefix needs its
    // number changed too.
    if (raw.startsWith("object/public/")) {
        if (method != "GET" && method != "HEAD")
            throw DevError::storage(405, "InvalidRequest", "Method not allowed");
        const ObjectRef ref = parseObject(raw.mid(14), true);
        if (!bucketNamed(ref.bucket)->isPublic)
            throw DevError::storage(400, "InvalidRequest", "Bucket is not public");
        const auto row = m_db.row(QStringLiteral("SELECT content, mime_type, cache_control, id FROM storage_objects WHERE bucket = ? AND name = ?"),
                                  {ref.bucket, ref.name});
        if (!row)
            throw DevError::storage(404, "not_found", "Object not found");
        DevHttpResponse r = objectResponse(*row, method == "HEAD");
        offerAsDownload(r, request, ref);
        return r;
    }

    if (raw.startsWith("object/sign/") && (method == "GET" || method == "HEAD")) {
        const ObjectRef ref = parseObject(raw.mid(12), true);
        QString token;
        // There is no break, so with several "token" items the last one counts.
        for (const auto &[k, v] : devQueryItems(request.query))
            if (k == QLatin1String("token"))
                token = v;
        if (token.isEmpty())
            throw DevError::storage(400, "InvalidRequest", "querystring must have required property 'token'");
        const auto verified = DevJwt::verify(token.toLatin1(), m_jwtSecret, QDateTime::currentSecsSinceEpoch());
        if (verified.failure == DevJwt::Failure::Expired)
            throw DevError::storage(400, "InvalidJWT", "jwt expired");
        if (verified.failure != DevJwt::Failure::None)
            throw DevError::storage(400, "InvalidJWT", "invalid signature");
        // The token names the object it was made for as "bucket/name". Without this comparison a
        // link to one object would open any other by a change of its path.
        if (verified.claims.value("url").toString() != ref.bucket + QLatin1Char('/') + ref.name)
            throw DevError::storage(400, "InvalidSignature", "The url do not match the signature");
        const auto row = m_db.row(QStringLiteral("SELECT content, mime_type, cache_control, id FROM storage_objects WHERE bucket = ? AND name = ?"),
                                  {ref.bucket, ref.name});
        if (!row)
            throw DevError::storage(404, "not_found", "Object not found");
        DevHttpResponse r = objectResponse(*row, method == "HEAD");
        offerAsDownload(r, request, ref);
        return r;
    }

    // From here on the request acts for a user. The existence check matters because a token stays
    // valid by its signature after the account behind it has been deleted.
    const QString uid = storageCaller(request, m_jwtSecret);
    if (!userExists(uid))
        throw DevError::storage(401, "InvalidJWT", "the user of this token no longer exists");

    if (raw.startsWith("object/sign/") && method == "POST") {
        const ObjectRef ref = parseObject(raw.mid(12), true);
        requireOwnPrefix(ref, uid);
        const QJsonDocument doc = QJsonDocument::fromJson(request.body);
        // object() of a body that is no JSON object is empty, so the value is then undefined and
        // the check below refuses it, as it refuses a number sent as a string.
        const QJsonValue expires = doc.object().value("expiresIn");
        if (!doc.isObject() || !expires.isDouble())
            throw DevError::storage(400, "InvalidRequest", "body must have required property 'expiresIn'");
        // Outside these bounds the expiry would overflow into the past (or mean nothing): refused, not signed dead.
        if (!(expires.toDouble() >= 1 && expires.toDouble() <= kMaxSignedUrlSeconds))
            throw DevError::storage(400, "InvalidRequest", QStringLiteral("expiresIn must be from 1 to %1 seconds (one year)").arg(kMaxSignedUrlSeconds));
        if (m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM storage_objects WHERE bucket = ? AND name = ?"), {ref.bucket, ref.name}).toLongLong() == 0)
            throw DevError::storage(404, "not_found", "Object not found");
        // The cast drops a fraction, so 90.7 seconds become 90. The lower bound of 1 keeps the
        // result from reaching 0. The signed text has the same form as the one the download route
        // compares.
        const QByteArray token = signUrlToken(ref.bucket + QLatin1Char('/') + ref.name, static_cast<qint64>(expires.toDouble()));
        // Segments are encoded one at a time so that the slashes between them stay slashes, which
        // parseObject needs in order to split the path again.
        QByteArray encodedName;
        for (const QString &segment : ref.name.split(QLatin1Char('/')))
            encodedName += (encodedName.isEmpty() ? "" : "/") + QUrl::toPercentEncoding(segment);
        // The three values go in with a single arg call, which replaces the markers in one pass.
        // In chained calls, a "%20" from the encoded name could be taken for another marker.
        const QString signedUrl = QStringLiteral("/object/sign/%1/%2?token=%3")
                                      .arg(ref.bucket, QString::fromLatin1(encodedName), QString::fromLatin1(token));
        return DevHttpResponse::json(200, QJsonObject{{"signedURL", signedUrl}});
    }

    if (raw.startsWith("object/")) {
        QByteArray objectPath = raw.mid(7);
        // The "authenticated/" form of the path leads to the same object as the form without it,
        // under the same checks.
        if (objectPath.startsWith("authenticated/"))
            objectPath = objectPath.mid(14);
        // A path without a slash names just a bucket, which tells this request from the deletion
        // of a single object further down.
        if (method == "DELETE" && !objectPath.contains('/')) {
            // Removal of several objects at once: {"prefixes": [...]}.
            const ObjectRef bucketRef = parseObject(objectPath, false);
            const QJsonArray prefixes = QJsonDocument::fromJson(request.body).object().value("prefixes").toArray();
            QJsonArray removed;
            for (const QJsonValue &p : prefixes) {
                // Encoding with "/" left alone lets parseObject split the name as usual and decode
                // it back exactly: "u1/50%.png" travels as "u1/50%25.png". The entries are full
                // object names, so "u1/photos" does not remove what lies below it.
                const ObjectRef ref = parseObject(bucketRef.bucket.toUtf8() + '/' + QUrl::toPercentEncoding(p.toString(), "/"), true);
                requireOwnPrefix(ref, uid);
                const auto row = m_db.row(QStringLiteral("SELECT id FROM storage_objects WHERE bucket = ? AND name = ? AND owner = ?"),
                                          {ref.bucket, ref.name, uid});
                // An object that is missing or has another owner is left out of the answer without
                // an error. A name listed twice is reported once, since its row is gone by the
                // second time.
                if (!row)
                    continue;
                m_db.run(QStringLiteral("DELETE FROM storage_objects WHERE bucket = ? AND name = ?"), {ref.bucket, ref.name});
                removed.append(QJsonObject{{"name", ref.name}, {"bucket_id", ref.bucket}, {"id", row->value(0).toString()}});
            }
            return DevHttpResponse::json(200, removed);
        }
        const ObjectRef ref = parseObject(objectPath, true);
        requireOwnPrefix(ref, uid);
        if (method == "GET" || method == "HEAD") {
            const auto row = m_db.row(QStringLiteral("SELECT content, mime_type, cache_control, id FROM storage_objects WHERE bucket = ? AND name = ?"),
                                      {ref.bucket, ref.name});
            if (!row)
                throw DevError::storage(404, "not_found", "Object not found");
            return objectResponse(*row, method == "HEAD");
        }
        if (method == "DELETE") {
            if (m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM storage_objects WHERE bucket = ? AND name = ?"), {ref.bucket, ref.name}).toLongLong() == 0)
                throw DevError::storage(404, "not_found", "Object not found");
            m_db.run(QStringLiteral("DELETE FROM storage_objects WHERE bucket = ? AND name = ?"), {ref.bucket, ref.name});
            return DevHttpResponse::json(200, QJsonObject{{"message", "Successfully deleted"}});
        }
        if (method == "POST" || method == "PUT") {
            if (request.body.size() > kMaxObjectBytes)
                throw DevError::storage(413, "Payload too large", "The object exceeded the maximum allowed size");
            const Upload upload = uploadOf(request);
            // POST creates and answers 409 when the object exists, PUT replaces and answers 404
            // when it does not. The header x-upsert: true lifts both refusals.
            const bool upsert = method == "PUT" || request.header("x-upsert").toLower() == "true";
            const auto existing = m_db.row(QStringLiteral("SELECT id, size, owner FROM storage_objects WHERE bucket = ? AND name = ?"), {ref.bucket, ref.name});
            if (existing && !upsert)
                throw DevError::storage(409, "Duplicate", "The resource already exists");
            if (!existing && method == "PUT" && request.header("x-upsert").toLower() != "true")
                throw DevError::storage(404, "not_found", "Object not found");
            // The account's quota, as the usage procedure reports it; an object replaced gives its own size back.
            const qint64 replaced = existing && existing->value(2).toString() == uid ? existing->value(1).toLongLong() : 0;
            if (storageUsed(uid) - replaced + upload.content.size() > m_storageLimitBytes)
                throw DevError::storage(413, "Payload too large",
                                        QStringLiteral("The object exceeds the storage quota of this account (%1 bytes)").arg(m_storageLimitBytes));
            const QString now = DevTime::nowText();
            // A replaced object keeps its id, so references to that id still hold after a new
            // upload.
            const QString id = existing ? existing->value(0).toString() : DevValues::newUuid();
            m_db.run(QStringLiteral("INSERT OR REPLACE INTO storage_objects (bucket, name, owner, mime_type, size, content, cache_control, "
                                    "created_at, updated_at, id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     {ref.bucket, ref.name, uid, QString::fromUtf8(upload.contentType), upload.content.size(), upload.content,
                      upload.cacheControl.isEmpty() ? QVariant() : QVariant(QString::fromUtf8(upload.cacheControl)), now, now, id});
            return DevHttpResponse::json(200, QJsonObject{{"Key", QString(ref.bucket + QLatin1Char('/') + ref.name)}, {"Id", id}});
        }
    }
    throw DevError::unserved();
}
