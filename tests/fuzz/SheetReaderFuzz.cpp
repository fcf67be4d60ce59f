// The spreadsheet readers against any bytes a file may hold: the first byte picks the format
// (text, OpenDocument, Office Open XML), the rest is the file. Only cells inside the bounds are
// kept, never more than the bounds hold, and a refused file keeps nothing and says why.
#include "fuzz/FuzzSupport.h"
#include "IMPORT/rasklad/SheetReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const TSheetFormat formats[] = {TSheetFormat::Csv, TSheetFormat::Ods, TSheetFormat::Xlsx};
    const TSheetFormat format = formats[data[0] % 3];
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    TCellRange bounds;
    FUZZ_CHECK(ParseCellRange(QStringLiteral("A1:D40"), bounds));
    TSheetCells cells;
    QString error;
    if (!ReadSheetBytes(bytes, format, bounds, cells, error)) {
        FUZZ_CHECK(!error.isEmpty());
        FUZZ_CHECK(cells.Count() == 0);
        return 0;
    }
    FUZZ_CHECK(cells.Count() <= bounds.Rows() * bounds.Cols());
    return 0;
}
