/*
 * Takes a received device file to the converter of its device kind and reports what came of it.
 * One table ties each kind to its converter and its accepted record types; the import callbacks,
 * the conversion and the writing of LINK.INI all read that table. ImportConverter loads the file,
 * ConvertDeviceRecord picks the converter, and the file is deleted only after an answer other than
 * 0. A refusal goes through one function, which keeps the converter's own wording for the sink and
 * the log and looks up a Russian sentence for the user.
 */
#include "IMPORT/convert/Dispatch.h"
#include "IMPORT/convert/Lomex.h"
#include "IMPORT/convert/MultiItem.h"
#include "IMPORT/convert/NineChannel.h"
#include "IMPORT/convert/NordaScope2.h"
#include "IMPORT/convert/Tavro2.h"
#include "IMPORT/convert/Tavro4.h"
#include "IMPORT/convert/ThreeChannel.h"
#include "IMPORT/convert/TwoChannel.h"
#include "IMPORT/devices/Tavro1/Tavro1Import.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/runner/LinkVocabulary.h"

#include <QFile>
#include <QFileInfo>

namespace {
// Fits the Tavro-1 decoder to the common converter interface. The decoder appends to a list that
// may already hold records of earlier files, so Made is the growth: a list going from 5 to 8 gives
// 3.
TConvertResult ImportTavro1File(const TConvertInput &input, TConvertSink &sink)
{
    TConvertResult result;
    // Must come before the list is used, as the lines below dereference it without a further test.
    if (!ImportRunning(sink, result))
        return result;
    const std::size_t before = sink.List->size();
    result.Answer = DecodeTavro1Records(input.Bytes, *sink.List) ? 1 : 0;
    result.Made = int(sink.List->size() - before);
    if (!result.Answer)
        result.Failure = QStringLiteral("not a usable device memory image");
    return result;
}

// Builds one table row. A short type list is padded with zeros to three places, and 0 is itself an
// accepted type, so count says how many are real: {9, 0} with 2 means types 9 and 0, {0} with 1
// means type 0 alone.
constexpr TDeviceKindRow Row(std::uint32_t kind, const char *device, TRecordConverter converter,
                             std::array<std::int32_t, 3> types, int count, bool wattmeter = false)
{
    return TDeviceKindRow{kind, device, converter, types, count, wattmeter};
}

// In the order LINK.INI is written: kinds 11 and 12 share one device name and so one section,
// in which the later kind 11 leaves its types.
const TDeviceKindRow kRows[] = {
    Row(40, "T4100", nullptr, {14}, 1),  // listed for its types only: records downloaded, nothing made
    Row(140, "Qerlin-2", ImportOrsel2MFile, {14}, 1),
    Row(60, "Vuz-Odera", ImportVikAntesFile, {0}, 1),
    Row(20, "Halden", ImportOrsel2MFile, {0}, 1),
    Row(10, "Orsel-2", ImportOrsel2File, {0}, 1),
    Row(71, "Orsel-8", ImportOrsel2MFile, {0}, 1),
    Row(12, "Orsel-2M (second revision)", ImportOrsel2MFile, {0}, 1),
    Row(210, "Lomex", ImportLomexFile, {0}, 1),
    Row(70, "Orsel 8", ImportOrsel8File, {9, 0, 12}, 3),
    Row(11, "Orsel-2M (first revision)", ImportOrsel2MRev1, {0, 12}, 2),
    Row(51, "Nivra-SK (v2.0)", ImportOrsel2MRev1, {0, 12}, 2),
    Row(61, "Dur-3", ImportOrsel2MRev1, {0, 12}, 2),
    Row(120, "Orsel S", ImportOrselSFile, {0, 12}, 2),
    Row(200, "Tavro-1", ImportTavro1File, {9, 0}, 2),
    Row(240, "Tavro-4", ImportTavro4File, {9, 0}, 2),
    Row(243, "Grelm-3D", ImportTavro4File, {9, 0}, 2),
    Row(220, "Norda Scope-2", ImportNordaScope2File, {9, 0}, 2),
    Row(230, "Tavro-2", ImportTavro2File, {9, 0}, 2),
    Row(50, "Nivra-SK", ImportNivraSKFile, {0}, 1, true),
};
// The type that replaces 0 for a row flagged as wattmeter when the machine is in program 6.
constexpr int kWattmetergram = 7;

// Sends one reason to three places: the sink and the log get the detailed wording,
// LinkImportRefusal the sentence for the user. The file itself is not touched, which is what keeps
// it.
void Refuse(const QString &fileName, std::int32_t kind, const QString &why, TConvertSink &sink)
{
    sink.LastFailure = why;
    LinkImportRefusal = ConvertFailureForUser(why);
    LinkLog()->warn("convert: kind {} file {} kept: {}", kind, fileName.toStdString(), why.toStdString());
}

// The converters' words for each kind of damage, the first that the detail holds deciding.
struct TFailureKind {
    // A piece of the English detail, matched anywhere in it and with regard to case.
    const char *Words;
    const char *Reason;
};
// Order decides when a detail holds several of these pieces, as reasons joined by "; " can: one
// naming both a checksum and "shorter than" is reported as a checksum error. The trailing space in
// "no channel " keeps that row from matching "no channels". These words are tied to the
// converters' messages, so rewording a message there can drop it to the general text.
constexpr TFailureKind kFailureKinds[] = {
    {"no import running", "прием замеров в архив не запущен"},
    {"received file cannot be read", "принятый файл не читается"},
    {"larger than any record", "принятый файл больше любой записи прибора"},
    {"no converter for device kind", "для приборов этого типа нет программы обработки"},
    {"not a usable device memory image", "образ памяти прибора не распознан"},
    {"no item container", "образ памяти прибора не распознан"},
    {"no configuration item", "образ памяти прибора не распознан"},
    {"no date or time item", "в записи нет даты или времени замера"},
    {"run-up file", "файл разгона-выбега не записан"},
    {"checksum", "не сходится контрольная сумма записи"},
    {"not a number", "в записи есть значения, которые не являются числами"},
    {"not a measurement", "запись не является замером"},
    {"no content bit", "запись не является замером"},
    {"not a signal item", "запись не является замером"},
    {"has no step", "в записи нет шага по времени или частоте"},
    {"sampling frequency of 0", "в записи нет шага по времени или частоте"},
    {"divisor 0", "в записи нет шага по времени или частоте"},
    {"without channels", "в записи нет каналов с данными"},
    {"without active channels", "в записи нет каналов с данными"},
    {"no channel became a record", "в записи нет каналов с данными"},
    {"no items", "в записи нет каналов с данными"},
    {"empty configuration", "в записи нет каналов с данными"},
    {"has no data item", "в записи нет каналов с данными"},
    {"not present", "в записи нет каналов с данными"},
    {"no channel ", "в записи нет каналов с данными"},
    {"skipped", "в записи есть каналы неизвестного вида"},
    {"at most", "в записи больше значений, чем допускает прибор"},
    {"(1 or 2)", "в записи больше каналов, чем допускает прибор"},
    {"shorter than", "запись короче, чем в ней указано: принята не полностью или повреждена"},
    {"outside the record", "запись короче, чем в ней указано: принята не полностью или повреждена"},
    {"past the record", "запись короче, чем в ней указано: принята не полностью или повреждена"},
    {"cannot fit", "запись короче, чем в ней указано: принята не полностью или повреждена"},
    {"too short", "запись короче, чем в ней указано: принята не полностью или повреждена"},
    {"stated", "запись короче, чем в ней указано: принята не полностью или повреждена"},
    {"beyond its", "запись короче, чем в ней указано: принята не полностью или повреждена"},
    {"data size", "запись короче, чем в ней указано: принята не полностью или повреждена"},
    {"bytes left", "запись короче, чем в ней указано: принята не полностью или повреждена"},
    {"values left", "запись короче, чем в ней указано: принята не полностью или повреждена"},
    {"data bytes", "запись короче, чем в ней указано: принята не полностью или повреждена"},
    {"needed)", "запись короче, чем в ней указано: принята не полностью или повреждена"},
    {"not in the", "запись короче, чем в ней указано: принята не полностью или повреждена"},
    {"sample data of", "запись короче, чем в ней указано: принята не полностью или повреждена"},
    {"returns to offset", "ссылки внутри записи замкнуты в круг: запись повреждена"},
};
}  // namespace

QString ConvertFailureUnknown() { return QString::fromUtf8("запись прибора не распознана"); }

// For example, "a received file of 900 bytes is larger than any record" passes the first two rows
// and stops at the third. An empty detail matches nothing and gets the general text.
QString ConvertFailureForUser(const QString &detail)
{
    for (const TFailureKind &k : kFailureKinds)
        if (detail.contains(QLatin1String(k.Words)))
            return QString::fromUtf8(k.Reason);
    return ConvertFailureUnknown();
}

// The table has static storage, so the span and pointers to its rows stay valid for the whole run.
std::span<const TDeviceKindRow> DeviceKindTable() { return kRows; }

const TDeviceKindRow *FindDeviceKind(std::uint32_t kind)
{
    for (const TDeviceKindRow &row : kRows)
        if (row.Kind == kind)
            return &row;
    return nullptr;
}

std::vector<std::int32_t> AcceptedRecordTypes(const TDeviceKindRow &row, bool machineInProgram6)
{
    // The flag overrides the row's own list: kind 50 gives 7 in program 6 and 0 otherwise, always
    // a single type.
    if (row.WattmeterInProgram6)
        return {machineInProgram6 ? kWattmetergram : 0};
    // Cuts off the padding: kind 70 gives 9, 0 and 12, kind 20 only 0.
    return std::vector<std::int32_t>(row.Types.begin(), row.Types.begin() + row.TypeCount);
}

// Writes the accepted types of all rows in table order and goes on after a failure, so one bad
// section does not hold back the others. Returns 1 when all were written, otherwise the first
// failing code.
std::int32_t WriteAcceptedRecordTypes(const QString &iniPath, bool machineInProgram6)
{
    std::int32_t answer = 1;
    for (const TDeviceKindRow &row : kRows) {
        const std::vector<std::int32_t> types = AcceptedRecordTypes(row, machineInProgram6);
        // A list of one type goes through the single-type call, longer ones through the list call;
        // the wattmeter row therefore takes the first way.
        const std::int32_t r = types.size() == 1 ? LinkSetDeviceType(iniPath, row.Kind, types[0])
                                                 : LinkSetDeviceTypes(iniPath, row.Kind, types);
        if (r != 1) {
            LinkLog()->warn("convert: accepted types of kind {} not written ({})", row.Kind, r);
            // Later failures are logged but do not replace the first: results 1, 5, 3 return 5.
            if (answer == 1)
                answer = r;
        }
    }
    return answer;
}

TConvertResult ConvertDeviceRecord(const TConvertInput &input, TConvertSink &sink)
{
    // A negative kind is ruled out before the cast, which would turn -1 into 4294967295.
    const TDeviceKindRow *row = input.Kind >= 0 ? FindDeviceKind(std::uint32_t(input.Kind)) : nullptr;
    // A row may be listed without a converter, as kind 40 is; it is refused just like an unknown
    // kind.
    if (!row || !row->Converter) {
        TConvertResult result;
        result.Failure = QStringLiteral("no converter for device kind %1").arg(input.Kind);
        return result;
    }
    TConvertResult result = row->Converter(input, sink);
    // An understood record can still carry a reason, for the parts that were left out. It is
    // logged here because ImportConverter looks at Failure only when the answer is 0.
    if (result.Answer && !result.Failure.isEmpty())
        LinkLog()->warn("convert: {} record: {}", row->Device, result.Failure.toStdString());
    return result;
}

// Returns 1 when the record was understood, even if nothing was made from it, and 0 for a refusal,
// with the file left in place.
std::int32_t ImportConverter(const QString &fileName, std::int32_t kind, const std::uint8_t *entry, TConvertSink &sink)
{
    // Cleared before any check, so that a reason from the previous file cannot be taken for this
    // one's.
    sink.LastFailure.clear();
    if (!sink.List) {
        Refuse(fileName, kind, QStringLiteral("no import running"), sink);
        return 0;
    }
    QFile f(fileName);
    // The isFile test also turns away a directory or a missing path.
    if (!QFileInfo(fileName).isFile() || !f.open(QIODevice::ReadOnly)) {
        Refuse(fileName, kind, QStringLiteral("the received file cannot be read"), sink);
        return 0;
    }
    // Tested before reading, so an oversized file is never loaded into memory; a file of exactly
    // the limit is accepted.
    if (f.size() > kMaxDeviceRecordFile) {
        Refuse(fileName, kind, QStringLiteral("a received file of %1 bytes is larger than any record").arg(f.size()), sink);
        return 0;
    }
    const QByteArray bytes = f.readAll();
    f.close();
    TConvertInput input;
    // The span only points into bytes, which must therefore stay alive and unchanged until the
    // converter has returned.
    input.Bytes = std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
    input.Kind = kind;
    input.Entry = entry;
    const TConvertResult result = ConvertDeviceRecord(input, sink);
    if (!result.Answer) {
        Refuse(fileName, kind, result.Failure, sink);
        return 0;
    }
    LinkLog()->info("convert: kind {} file {}: {} made", kind, fileName.toStdString(), result.Made);
    // By now the converter has done its work, so a failed deletion is only logged and the answer
    // stays 1.
    if (!QFile::remove(fileName))
        LinkLog()->error("convert: received file {} not deleted", fileName.toStdString());
    return 1;
}

// The callbacks hold a reference to the sink, so the caller must keep it alive for as long as any
// of the pairs may be called.
TLinkImportPairs MakeConverterPairs(TConvertSink &sink)
{
    TLinkImportPairs pairs;
    for (const TDeviceKindRow &row : kRows)
        if (row.Converter)
            pairs.emplace_back(std::int32_t(row.Kind), [&sink](const QString &fileName, std::int32_t kind, const std::uint8_t *entry) {
                return ImportConverter(fileName, kind, entry, sink);
            });
    return pairs;
}

// Here each callback holds a share of the sink, which lives until the last of them is gone. The
// pointer must not be null, since it is dereferenced on each call without a test.
TLinkImportPairs MakeConverterPairs(std::shared_ptr<TConvertSink> sink)
{
    TLinkImportPairs pairs;
    for (const TDeviceKindRow &row : kRows)
        if (row.Converter)
            pairs.emplace_back(std::int32_t(row.Kind), [sink](const QString &fileName, std::int32_t kind, const std::uint8_t *entry) {
                return ImportConverter(fileName, kind, entry, *sink);
            });
    return pairs;
}
