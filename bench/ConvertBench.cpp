// The largest Tavro-2 record the converter takes (one channel of 1572839 float samples, the whole
// 6 MB data area) converted from its received file and written as a measurement file, beside a
// bare read of the same file, a float-to-double copy and a write of the doubles.
#include "Paired.h"
#include "IMPORT/convert/Dispatch.h"
#include "IMPORT/convert/Tavro2.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/convert/RecordBytes.h"
#include "platform/DateTime.h"
#include "sample/SampleArchive.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>

namespace {
using recbytes::TRec;

constexpr std::int32_t kCount = std::int32_t(kTavro2MaxData / 4) - 25;

QByteArray LargestTavro2()
{
    TRec cfg(kTavro2ConfigSize);
    cfg.U16(0, 1).U32(4, 86400 * 9000).I32(120, 1);
    const std::size_t e = 400;
    cfg.I32(e, 1).I32(e + 8, 0).I32(e + 12, 0).I32(e + 16, kCount).F32(e + 24, 1.0f / 25600).F32(e + 40, 1.5f).I32(e + 56, 4 * kCount);
    cfg.BlockSum(0, kTavro2ConfigSize, 1918);
    TRec head(kScopeHeaderSize);
    head.I32(8, 1).I32(44, kTavro2ConfigSize).I32(48, 4 * kCount);
    QByteArray bytes = head.Append(cfg).Bytes();
    QByteArray data(4 * qsizetype(kCount), Qt::Uninitialized);
    for (std::int32_t i = 0; i < kCount; ++i) {
        const float v = float(std::sin(i * 0.01));
        std::memcpy(data.data() + 4 * qsizetype(i), &v, 4);
    }
    return bytes + data;
}
}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    LinkLog()->set_level(spdlog::level::off);
    QTemporaryDir dir;
    const QByteArray record = LargestTavro2();
    const QString received = dir.path() + "/_tavro2.msm", zamer = dir.path() + "/3260101.ZAM", raw = dir.path() + "/raw.bin";
    auto writeReceived = [&] {
        QFile f(received);
        f.open(QIODevice::WriteOnly);
        f.write(record);
    };

    bench::PrintHeader();
    bench::TPair p;
    p.work = "Tavro-2 record of 1.57 M samples to a measurement";
    p.rounds = 9;
    p.prepareOurs = writeReceived;
    p.prepareReference = writeReceived;
    p.ours = [&] {
        TImportZamerList list;
        TConvertSink sink;
        sink.List = &list;
        if (ImportConverter(received, 230, nullptr, sink) != 1 || list.size() != 1) {
            std::fprintf(stderr, "conversion failed: %s\n", sink.LastFailure.toStdString().c_str());
            std::exit(1);
        }
        sample::WriteMeasurement(zamer, 1, 0, {{1, std::move(list[0]->Samples), list[0]->StepX, 2}}, NowDateTime(), 0, 0);
    };
    p.reference = [&] {
        QFile in(received);
        in.open(QIODevice::ReadOnly);
        const QByteArray bytes = in.readAll();
        in.close();
        std::vector<double> samples(static_cast<std::size_t>(kCount));
        const char *at = bytes.constData() + kScopeHeaderSize + kTavro2ConfigSize;
        for (std::int32_t i = 0; i < kCount; ++i) {
            float v;
            std::memcpy(&v, at + 4 * qsizetype(i), 4);
            samples[std::size_t(i)] = v * 1.5;
        }
        QFile::remove(received);
        QFile out(raw);
        out.open(QIODevice::WriteOnly);
        out.write(reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size() * sizeof(double)));
    };
    bench::RunPair(p);
    return 0;
}
