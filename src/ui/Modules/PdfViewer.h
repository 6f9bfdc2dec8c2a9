#pragma once

class QByteArray;
class QObject;
class QString;
class QWidget;

// The PDF preview. It lives in the module quorrel_pdf.so (the only code that
// sees Qt's PDF libraries), loaded by the first PdfModule::viewer(). Main
// thread only.
class PdfViewer {
public:
    virtual ~PdfViewer() = default;
    // An empty view that shows every page, one under the other, fitted to its width.
    virtual QWidget *createView(QWidget *parent) = 0;
    // Shows `data` in `view` (one createView made). The document is made a child
    // of `owner` and returned; it reads from a copy of `data` it owns.
    virtual QObject *show(QWidget *view, const QByteArray &data, QObject *owner) = 0;
};

namespace PdfModule {

// Raised whenever PdfViewer changes; the module refuses another.
inline constexpr int interfaceVersion = 1;
inline constexpr char entryPoint[] = "quorrel_pdf_viewer";
inline constexpr char fileName[] = "quorrel_pdf.so";

// The viewer, loading the module on the first call; null when it cannot be loaded.
PdfViewer *viewer(QString *error = nullptr);

} // namespace PdfModule
