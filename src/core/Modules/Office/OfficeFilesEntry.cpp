// The module quorrel_office.so: OfficeFiles over OfficeReader, which reads the zip container with QuaZip.
#include "Modules/OfficeFiles.h"

namespace {

// Holds no state and only forwards. The calls are qualified because the plain names would find
// these methods again and recurse.
class ZipOfficeFiles final : public OfficeFiles {
public:
    OfficeReader::Result<QStringList> docxParagraphs(const QByteArray &bytes,
                                                     const OfficeReader::Limits &limits) override
    {
        return OfficeReader::docxParagraphs(bytes, limits);
    }
    OfficeReader::Result<OfficeReader::Sheet> xlsxFirstSheet(const QByteArray &bytes,
                                                             const OfficeReader::Limits &limits) override
    {
        return OfficeReader::xlsxFirstSheet(bytes, limits);
    }
};

} // namespace

extern "C" Q_DECL_EXPORT OfficeFiles *quorrel_office_files(int version)
{
    // One object for all callers, owned by the module: it must not be deleted. A caller built for
    // another interface version gets null instead.
    static ZipOfficeFiles files;
    return version == OfficeModule::interfaceVersion ? &files : nullptr;
}
