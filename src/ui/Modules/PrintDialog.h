#pragma once

#include <functional>

class QPagedPaintDevice;
class QSizeF;
class QString;
class QWidget;

// The print dialog and the printer. They live in the module quorrel_print.so
// (the only code that sees Qt's print support), loaded by the first
// PrintModule::dialog(). Main thread only.
class PrintDialog {
public:
    // Paints the pages onto the printer; `pageSize` is the printable page, in the printer's pixels.
    using Render = std::function<void(QPagedPaintDevice *printer, const QSizeF &pageSize)>;

    virtual ~PrintDialog() = default;
    // Opens the print dialog over `parent` without blocking. Accepted, `render`
    // prints; `done` (when set) gets whether it was accepted.
    virtual void open(QWidget *parent, Render render, std::function<void(bool printed)> done) = 0;
};

namespace PrintModule {

// Raised whenever PrintDialog changes; the module refuses another.
inline constexpr int interfaceVersion = 1;
inline constexpr char entryPoint[] = "quorrel_print_dialog";
inline constexpr char fileName[] = "quorrel_print.so";

// The dialog, loading the module on the first call; null when it cannot be loaded.
PrintDialog *dialog(QString *error = nullptr);

} // namespace PrintModule
