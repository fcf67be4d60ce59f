// A wavelet result file on any bytes: refused, or taken with rows of the head's sizes, finite
// values, the stretch inside the stored signal; what is taken is written back to bytes that read
// again to the same transform. The file road (head first, then the declared length) agrees.
#include "fuzz/FuzzSupport.h"
#include "Wavelet/WavletFile.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TWavlet w;
    QString reason;
    const bool taken = ReadWavletBytes(bytes, w, reason);
    if (taken) {
        const int n = w.Head.Count, lines = w.Head.LineCount;
        FUZZ_CHECK(n >= 1 && n <= kWavletMaxCount && lines >= 1 && lines <= kWavletMaxLines);
        FUZZ_CHECK(int(w.Samples.size()) == n && int(w.SinRows.size()) == lines && int(w.CosRows.size()) == lines);
        FUZZ_CHECK(int(w.SourceSignal.size()) == w.Head.SourceCount && w.Head.FirstSample + n - 1 <= w.Head.SourceCount);
        for (int k = 0; k < lines; ++k)
            FUZZ_CHECK(int(w.SinRows[std::size_t(k)].size()) == n && int(w.CosRows[std::size_t(k)].size()) == n);
        FUZZ_CHECK(w.Head.Note.size() <= TWavletHead::NoteLength);
        FUZZ_CHECK(w.CalcModulePhase() == 0);
        FUZZ_CHECK(w.CalcSkelet(50) == 0);
        TWavlet again;
        const QByteArray back = WavletFileBytes(w, {});
        FUZZ_CHECK(back.size() == bytes.size());
        FUZZ_CHECK(ReadWavletBytes(back, again, reason));
        FUZZ_CHECK(again.SinRows == w.SinRows && again.CosRows == w.CosRows && again.Samples == w.Samples);
    } else {
        FUZZ_CHECK(!w.HasArrays() && !reason.isEmpty());
    }

    static const QString folder = fuzz::ScratchDir();
    fuzz::WriteFile(folder + QStringLiteral("w20261220.001"), bytes.constData(), bytes.size());
    TWavlet fromFile;
    const int r = LoadWavletFile(fromFile, folder, QStringLiteral("w20261220.001"));
    FUZZ_CHECK((r == 0) == taken);
    FUZZ_CHECK(r == 0 || fromFile.ErrorCode == wavBadFile || fromFile.ErrorCode == wavCannotOpen);
    return 0;
}
