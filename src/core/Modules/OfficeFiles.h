#pragma once

#include "Office/OfficeReader.h"

class QString;

// The Word and Excel reader (OfficeReader) as the application reaches it: in
// the module quorrel_office.so, the only code that links the zip library,
// loaded by the first OfficeModule::reader(). Any thread may call.
class OfficeFiles {
public:
    virtual ~OfficeFiles() = default;
    virtual OfficeReader::Result<QStringList> docxParagraphs(const QByteArray &bytes,
                                                             const OfficeReader::Limits &limits) = 0;
    virtual OfficeReader::Result<OfficeReader::Sheet> xlsxFirstSheet(const QByteArray &bytes,
                                                                     const OfficeReader::Limits &limits) = 0;
};

namespace OfficeModule {

// Raised whenever OfficeFiles (or a type it passes) changes; the module refuses another.
inline constexpr int interfaceVersion = 1;
inline constexpr char entryPoint[] = "quorrel_office_files";
inline constexpr char fileName[] = "quorrel_office.so";

// The reader, loading the module on the first call; null when it cannot be loaded.
OfficeFiles *reader(QString *error = nullptr);

} // namespace OfficeModule
