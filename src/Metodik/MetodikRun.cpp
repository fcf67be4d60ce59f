/*
 * Takes one measurement through a diagnostic method: RunMetodik reads the method file, stops on an
 * invalid method, compares the signal headers with the requirements, settles the shaft frequencies
 * and ends in RunRules, which appends a head to the result file and calls the rules in list order.
 * The stages pass their results through the members of TMetodikRun, so order matters: Metodik and
 * PointCount must be set before the signals are examined, and ShaftFreq before frequencies are
 * proposed from it. Questions go through the hooks of TMetodikRunCalls, and a question whose hook
 * is not set counts as refused.
 */
#include "Metodik/MetodikRun.h"

#include "archive/AgregatLevel.h"
#include "archive/ArchiveFiles.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "platform/DateTime.h"
#include "platform/PathNoCase.h"
#include "platform/Real48.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <spdlog/spdlog.h>

#include <memory>

QString RequirementsQuestionText(const QStringList &failures)
{
    // The list is empty by default; without this branch the long form would end in a colon with
    // nothing after it.
    if (failures.isEmpty())
        return QStringLiteral("Параметры сигналов в замере не соответствуют требованиям методики. Запустить диагностику?");
    return QStringLiteral("Параметры сигналов в замере не соответствуют требованиям методики:\r\n") + failures.join(QStringLiteral("\r\n")) +
           QStringLiteral("\r\nЗапустить диагностику?");
}

QString SyncQuestionText()
{
    return QStringLiteral("Для диагностики необходимы синхронные или синхронизированные сигналы.\r\n"
                          "При диагностике по данному замеру дефекты, диагностика которых основана на анализе взаимных "
                          "фаз сигналов, будут диагностироваться некорректно.\r\n Запустить диагностику?");
}

namespace {

// Gives null both for a null level and when the ancestor of kind 7 is missing or of another class,
// so callers need one test.
TAgregatDBLevel *MachineOf(TDBLevel *level) { return level ? dynamic_cast<TAgregatDBLevel *>(level->GetAncestor(7)) : nullptr; }

// A header without points counts as no signal, just like a null level; h is left as it was for a
// null level.
bool HeaderOf(TDBLevel *level, TSignalHeader &h)
{
    if (!level)
        return false;
    level->GetHeader(h);
    return h.PointCount > 0;
}

// A harmonic row has a frequency when something follows its first "-".
bool RowHasFrequency(const QString &row)
{
    // Presence is tested, not sense: "1X" and "1X- " fail, while "1X-2.00" and also "1X-abc" pass.
    const int dash = row.indexOf(QLatin1Char('-'));
    return dash >= 0 && !row.mid(dash + 1).trimmed().isEmpty();
}

}  // namespace

QString ZamerMachineDir(TDBLevel *zamer)
{
    TAgregatDBLevel *a = MachineOf(zamer);
    return a ? a->DiskPath() : QString();
}

int PointMapFailure(const TMetodik &m)
{
    // A 0 in PointMap means the point is not mapped. With PointCount 2, the map {3, 0, 1, 0} fails
    // at its second entry, while {3, 4, 0, 0} passes because the last two entries are not looked
    // at.
    for (std::size_t i = 0; i < m.Rules.size(); ++i)
        for (int k = 0; k < 4; ++k)
            if ((k == 0 || m.Rules[i].PointCount > k) && m.Rules[i].PointMap[k] == 0)
                return int(i);
    return -1;
}

// The checks run in a fixed order and the first one that fails gives the message. An empty
// harmonic list is valid; a listed harmonic without a frequency is not.
QString TMetodikRun::ValidateMetodik() const
{
    if (Metodik.Name.trimmed().isEmpty())
        return QStringLiteral("Укажите наименование методики.");
    if (Metodik.Rules.empty())
        return QStringLiteral("Список правил агрегата не должен быть пустым.");
    if (PointMapFailure(Metodik) >= 0)
        return QStringLiteral("Укажите соответствие точек правила и агрегата.");
    for (const QString &row : Metodik.Harmonics)
        if (!RowHasFrequency(row))
            return QStringLiteral("Укажите первичные гармонические составляющие.");
    return {};
}

bool TMetodikRun::CheckRequirements() const { return RequirementFailures().isEmpty(); }

// One signal that meets the limits of its own kind is enough for the whole measurement, so
// shortfalls are collected along the way but dropped when another channel passes. PointCount must
// be set beforehand, as it bounds the channels looked at.
QStringList TMetodikRun::RequirementFailures() const
{
    auto *zamer = Host;
    if (!zamer)
        return {QStringLiteral("нет замера")};
    int good = 0, goodTime = 0;
    const TMetodik &m = Metodik;
    // What the first signal of each kind that falls short lacks.
    QStringList timeFailures, spectrumFailures;
    bool anySignal = false;
    auto number = [](double v) { return QString::number(v, 'g', 6); };
    // Channels are numbered three to a point: point 2, direction 3 is channel 3 * (2 - 1) + 3 = 6.
    for (int p = 1; p <= PointCount; ++p)
        for (int d = 1; d <= 3; ++d) {
            TSignalHeader h;
            if (!HeaderOf(zamer->FindNaprByChannel(3 * (p - 1) + d), h))
                continue;
            anySignal = true;
            if (h.SignalType == stSignal) {
                // The length of a record is its samples times the step: 512 samples of 1 ms make
                // the 0.512 s that a method asking for 512 samples at 1 ms asks for.
                const double length = double(h.PointCount) * h.DX;
                QStringList lacks;
                // The conditions are written as negated "meets" tests, so a NaN step, for which
                // every comparison is false, is reported as a shortfall and does not pass.
                if (!(m.SigStep >= h.DX))
                    lacks << QStringLiteral("шаг по времени %1 с. больше %2 с.").arg(number(h.DX), number(m.SigStep));
                if (!(m.SigSamples <= h.PointCount))
                    lacks << QStringLiteral("отсчетов %1 меньше %2").arg(h.PointCount).arg(m.SigSamples);
                // The product of samples and step may land a hair below the exact length, so a
                // relative tolerance of 1e-9 keeps an exactly fitting record from being refused.
                if (!(m.SigLength <= length * (1 + 1e-9)))
                    lacks << QStringLiteral("длина выборки %1 с. меньше %2 с.").arg(number(length), number(m.SigLength));
                if (lacks.isEmpty()) {
                    ++good;
                    ++goodTime;
                } else if (timeFailures.isEmpty()) {
                    // Just the first failing time signal is described, with its channel; otherwise
                    // the question would repeat the same lines for each channel measured alike.
                    for (QString &l : lacks)
                        l = QStringLiteral("временной сигнал (канал %1): %2").arg(3 * (p - 1) + d).arg(l);
                    timeFailures = lacks;
                }
            } else if (h.SignalType == stSpectr) {
                QStringList lacks;
                if (!(m.SpcFMax <= h.XLast))
                    lacks << QStringLiteral("макс. частота %1 Гц меньше %2 Гц").arg(number(h.XLast), number(m.SpcFMax));
                if (!(m.SpcLines <= h.PointCount))
                    lacks << QStringLiteral("линий %1 меньше %2").arg(h.PointCount).arg(number(m.SpcLines));
                if (!(m.SpcStep >= h.DX))
                    lacks << QStringLiteral("шаг по частоте %1 Гц больше %2 Гц").arg(number(h.DX), number(m.SpcStep));
                if (lacks.isEmpty()) {
                    ++good;
                } else if (spectrumFailures.isEmpty()) {
                    for (QString &l : lacks)
                        l = QStringLiteral("спектр (канал %1): %2").arg(3 * (p - 1) + d).arg(l);
                    spectrumFailures = lacks;
                }
            }
        }
    // An envelope spectrum is made from a time signal, so with Envelope set a passing spectrum
    // alone does not satisfy the method.
    if (good > 0 && (!m.Envelope || goodTime > 0))
        return {};
    if (!anySignal)
        return {QStringLiteral("нет сигналов в каналах точек 1..%1").arg(PointCount)};
    // If something passed, getting here means the envelope condition failed: the spectrum
    // shortfalls no longer matter, and the time signal ones are added back below to explain why no
    // record could serve. If nothing passed, both kinds are already in the list.
    QStringList out = good > 0 ? QStringList() : timeFailures + spectrumFailures;
    if (m.Envelope && goodTime == 0) {
        if (good > 0)
            out += timeFailures;
        out << QStringLiteral("для спектра огибающей нужен временной сигнал, отвечающий требованиям");
    }
    return out;
}

void TMetodikRun::InitShaftFreqs()
{
    ShaftFreq = {0, 0, 0};
    if (!Host)
        return;
    // The measurement's own frequencies come first; the limit of 3 keeps a larger ShaftCount from
    // running past the array.
    for (int s = 1; s <= std::min(Metodik.ShaftCount, 3); ++s)
        ShaftFreq[s - 1] = Host->GetRotFreq(s);
    TAgregatDBLevel *a = MachineOf(Host);
    if (!a || !a->Passport)
        return;
    const QByteArray item = a->Passport->ReadParam(3);
    // The passport item is read as packed TReal48 values, one per shaft, and an item that is too
    // short serves just the shafts it holds completely. Only shafts still at 0 are filled.
    // Dividing by 60 turns revolutions per minute into Hz, so 1500 becomes 25.
    for (int s = 0; s < 3 && (s + 1) * TReal48::Size <= item.size(); ++s)
        if (ShaftFreq[s] == 0)
            ShaftFreq[s] = Real48ToDouble(reinterpret_cast<const std::uint8_t *>(item.constData()) + s * TReal48::Size) / 60;
}

std::vector<TMetodikRun::TChannelSpectrum> TMetodikRun::ChannelSpectra() const
{
    std::vector<TChannelSpectrum> out;
    if (!Host)
        return out;
    for (int p = 1; p <= PointCount; ++p)
        for (int d = 1; d <= 3; ++d) {
            TDBLevel *napr = Host->FindNapr(p, d);
            TSignalHeader h;
            if (!HeaderOf(napr, h))
                continue;
            TPreobrParams request;
            request.Kind = 1;
            request.TargetType = stSpectr;
            // The converted level is owned here and freed at the end of the turn, which is why its
            // lines are copied out. The next call overwrites h with the spectrum's header, so the
            // loop below counts spectrum lines and not samples of the source signal.
            std::unique_ptr<TDBLevel> spectrum(napr->MakePreobr(request));
            if (!HeaderOf(spectrum.get(), h))
                continue;
            TChannelSpectrum lines;
            lines.X.reserve(std::max(h.PointCount, 0));
            lines.Y.reserve(std::max(h.PointCount, 0));
            // Points are numbered from 1, and the reads stay between LockData and UnlockData.
            spectrum->LockData();
            for (int k = 1; k <= h.PointCount; ++k) {
                lines.X.push_back(spectrum->GetX(k));
                lines.Y.push_back(spectrum->GetY(k));
            }
            spectrum->UnlockData();
            out.push_back(std::move(lines));
        }
    return out;
}

// Finds the strongest line of each channel within the band and averages their frequencies without
// weighting: peaks at 24.5 and 25.5 Hz give 25. A channel with no positive line in the band is
// left out of the average and does not pull it towards 0.
double TMetodikRun::PeakFrequency(const std::vector<TChannelSpectrum> &spectra, double lower, double upper)
{
    lower = std::max(lower, 0.0);
    double sum = 0;
    int count = 0;
    for (const TChannelSpectrum &s : spectra) {
        double best = 0, bestX = 0;
        for (std::size_t k = 0; k < s.X.size(); ++k) {
            const double x = s.X[k];
            // Leaving early relies on the ascending order of X.
            if (x > upper)
                break;
            if (x < lower)
                continue;
            const double y = s.Y[k];
            // The strict comparison keeps the lowest frequency among equally strong lines.
            if (y > 0 && y > best) {
                best = y;
                bestX = x;
            }
        }
        if (best > 0) {
            sum += bestX;
            ++count;
        }
    }
    return count ? sum / count : 0;
}

double TMetodikRun::PeakFrequency(double lower, double upper) const
{
    return PeakFrequency(ChannelSpectra(), lower, upper);
}

std::array<double, 3> TMetodikRun::ProposedShaftFreqs() const
{
    std::array<double, 3> f{0, 0, 0};
    const int n = std::clamp(Metodik.ShaftCount, 1, 3);
    // Every shaft's band is searched in the same spectra: each channel is converted once.
    std::vector<TChannelSpectrum> spectra;
    if (Metodik.FreqMode == 1 || Metodik.FreqMode == 2)
        spectra = ChannelSpectra();
    for (int s = 0; s < n; ++s) {
        const double v = ShaftFreq[s];
        // In mode 1 the two values are percentages below and above the known frequency: 25 Hz with
        // 10 and 20 searches 22.5 to 30 Hz. In mode 2 they are the band itself in Hz.
        if (Metodik.FreqMode == 1)
            f[s] = PeakFrequency(spectra, v - v * Metodik.FreqFrom[s] / 100.0, v + v * Metodik.FreqTo[s] / 100.0);
        else if (Metodik.FreqMode == 2)
            f[s] = PeakFrequency(spectra, Metodik.FreqFrom[s], Metodik.FreqTo[s]);
        else
            f[s] = v;
        // A search that found nothing falls back to the known frequency, so the user is offered
        // that and not 0.
        if (f[s] == 0)
            f[s] = v;
    }
    return f;
}

QStringList TMetodikRun::ReportHeaderLines() const
{
    QStringList out;
    if (!Host)
        return out;
    auto text = [this](int kind) { return Host->GetLevelText(kind).trimmed(); };
    out << PadCenter(QStringLiteral("Справка о состоянии ") + Host->GetLevelName(7, 1, false, true), 71);
    out << PadCenter(Host->GetLevelName(2, 0, false, false) + QStringLiteral(": ") + text(2), 71);
    // Levels 3 to 6 are left out when their text is empty; levels 2 and 7 get a line regardless.
    for (int k = 3; k <= 6; ++k)
        if (!text(k).isEmpty())
            out << PadCenter(Host->GetLevelName(k, 0, false, false) + QStringLiteral(": ") + text(k), 71);
    out << PadCenter(QStringLiteral(" ") + Host->GetLevelName(7, 0, false, false) + QStringLiteral(": ") + text(7), 71);
    const TDateTime when = Host->GetDateTime();
    const QLocale locale;
    out << PadCenter(QStringLiteral("по замеру от ") + locale.toString(DateOfDateTime(when), QLocale::ShortFormat) +
                         QStringLiteral(" в ") + locale.toString(TimeOfDateTime(when), QLocale::LongFormat), 71);
    return out;
}

bool TMetodikRun::RunRules(const TMetodikRunCalls &calls)
{
    NotRun.clear();
    {
        // The block ends before the rules start, so the file is closed and the head is in it
        // before a rule can append its own output.
        QFile out(OutFile);
        // Must be asked before open(), which creates the file. The report header goes into a new
        // file alone, so several methods appended to one file share a single header while each
        // adds its own name.
        const bool existed = out.exists();
        if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) {
            ProgramLog().error("result file {} cannot be opened; the method's rules do not run", OutFile.toStdString());
            NotRun << QStringLiteral("все правила: файл результата %1 не открывается").arg(QDir::toNativeSeparators(OutFile));
            return false;
        }
        QString head;
        if (!existed && Metodik.ReportHeader)
            for (const QString &l : ReportHeaderLines())
                head += l + QStringLiteral("\r\n");
        if (Metodik.MethodName)
            head += QStringLiteral(" \r\nМетодика \"") + Metodik.Name.trimmed() + QStringLiteral("\"\r\n \r\n");
        // A failed write is logged but does not stop the rules.
        if (out.write(StringToAnsi(head)) < 0)
            ProgramLog().error("result file {}: the method's head was not written", OutFile.toStdString());
    }
    for (std::size_t i = 0; i < Metodik.Rules.size(); ++i) {
        Busy = true;
        QString failure;
        // An exception from one rule becomes its failure text and goes no further, so the
        // following rules still run and Busy is reset.
        try {
            if (calls.RunRule)
                failure = calls.RunRule(FileInNoCase(RulesFolder, Metodik.Rules[i].FileName), int(i) + 1);
            else
                LogMissingHook("TMetodikRunCalls.RunRule");
        } catch (...) {
            LogCaught("rule run");
            failure = QStringLiteral("сбой при выполнении (подробности в журнале программы)");
        }
        if (!failure.isEmpty())
            NotRun << QStringLiteral("%1 (%2): %3").arg(Metodik.Rules[i].Name.trimmed(), Metodik.Rules[i].FileName, failure);
        Busy = false;
    }
    // True means the rules were gone through, not that each succeeded; NotRun holds the failures.
    return true;
}

bool TMetodikRun::RunMetodik(const QString &mtdFile, const TMetodikRunCalls &calls)
{
    if (!Host)
        return false;
    MtdFile = mtdFile;
    // A missing file reads as the defaults, whose empty name is then rejected by the validation.
    Metodik = ReadMetodikFile(mtdFile, RulesFolder);
    if (const QString error = ValidateMetodik(); !error.isEmpty()) {
        ProgramLog().info("method {} not run: {}", mtdFile.toStdString(), error.toStdString());
        if (calls.ShowError)
            calls.ShowError(error);
        return false;
    }
    // Has to precede the requirements check, which looks at points 1..PointCount. Without a
    // passport the previous value stays.
    if (TAgregatDBLevel *a = MachineOf(Host); a && a->Passport)
        PointCount = a->Passport->GetPointCount();
    if (const QStringList failures = RequirementFailures();
        !failures.isEmpty() && !(calls.AskRunDespiteRequirements && calls.AskRunDespiteRequirements(RequirementsQuestionText(failures))))
        return false;
    if (Host->ZamerParams.SyncMask == 1 && Metodik.Synchronous && !(calls.AskRunWithoutSync && calls.AskRunWithoutSync()))
        return false;
    InitShaftFreqs();
    // The dialog works on a copy, so a cancelled run leaves ShaftFreq as InitShaftFreqs filled it
    // and the user's changes are not kept.
    std::array<double, 3> f = ProposedShaftFreqs();
    if (!calls.AskShaftFreqs || !calls.AskShaftFreqs(f, std::clamp(Metodik.ShaftCount, 1, 3)))
        return false;
    ShaftFreq = f;
    return RunRules(calls);
}
