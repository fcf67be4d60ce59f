/*
 * Supplies the Russian texts of the link windows, result codes, devices and record types, and lets
 * a link.lng file replace them. The built-in tables are constant; replacements sit in one shared
 * map that LoadLinkTexts fills and the lookups consult first, falling back to the built-in text.
 * Until a load has run, the lookups through that map give the built-in texts.
 * ReloadLinkTextSections refreshes chosen window sections, while ReadLinkLngText goes past the map
 * and reads the file on each call.
 */
#include "IMPORT/link/LinkTexts.h"
#include "platform/IniFile.h"
#include "platform/PathNoCase.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace {
// One window text, found by section and key together. The same pair names the entry in link.lng,
// so renaming either one disconnects existing translation files.
struct TLinkTextEntry {
    // ReloadLinkTextSections compares this with exact case, while LinkBuiltInText ignores case.
    const char *section;
    // Plain ASCII, since it is converted with fromLatin1.
    const char *key;
    // UTF-8, so it has to be converted with fromUtf8; fromLatin1 would garble the Cyrillic
    // letters. The %s and %d marks are returned unfilled, so a replacement text needs the same
    // marks in the same order.
    const char *text;
};

// The built-in texts by section and key (line breaks of the window texts are LF CR, as the
// device programs wrote them).
constexpr TLinkTextEntry kTexts[] = {
    {"MainForm", "PriborName", "Наименование прибора"},
    {"MainForm", "PriborSerial", "Серийный номер прибора"},
    {"MainForm", "PriborProgVersion", "Версия програмного обеспечения"},
    {"MainForm", "PriborLinkVersion", "Версия протокола обмена"},
    {"MainForm", "PriborFlash", "Размер FLASH"},
    {"MainForm", "PriborEeprom", "Размер EEPROM"},
    {"MainForm", "LinkErrorComPort", "Прибор не обнаружен ! Проверте правильность выбора COM порта. Проверте, что прибор подключен к компьютеру, включен и установлен в режим разгрузки данных"},
    {"MainForm", "LinkErrorLptPort", "Прибор не обнаружен ! Проверте правильность выбора LPT порта. Проверте, что прибор подключен к компьютеру, включен и установлен в режим разгрузки данных"},
    {"MainForm", "LinkErrorUSBPort", "Прибор не обнаружен !"},
    {"MainForm", "ErrorOpenComPort", "Ошибка при открытии COM порта ! Выбранный COM порт не может быть использован для связи с прибором"},
    {"MainForm", "ErrorOpenLptPort", "Ошибка при открытии LPT порта ! Выбранный LPT порт не может быть использован для связи с прибором"},
    {"MainForm", "ErrorOpenUSBPort", "Ошибка при открытии USB порта !"},
    {"MainForm", "LinkErrorEthernetPort", "Прибор не обнаружен ! Проверьте адрес и порт прибора в настройках связи. Проверьте, что прибор подключен к сети и включен"},
    {"MainForm", "ErrorOpenEthernetPort", "Ошибка при подключении к прибору по Ethernet ! Проверьте адрес и порт прибора в настройках связи"},
    {"MainForm", "LinkErrorDirectory", "В каталоге нет файлов прибора ! Проверьте каталог в настройках связи"},
    {"MainForm", "ErrorOpenDirectory", "Ошибка при открытии каталога с файлами прибора !"},
    {"MainForm", "ErrorVersionUp", "Версия протокола обмена %s не поддерживается данной программы.\n\rПожалуйста обновите программу"},
    {"MainForm", "ErrorVersionDown", "Версия протокола обмена %s не поддерживается данной программы. Пожалуйста обновите версию прошивки прибора или вернитесь к старой версии программы"},
    {"MainForm", "ErrorListTypeData", "Неизвестен тип считываемых данных. Считать список замеров невозможно"},
    {"MainForm", "ErrorNoZamer", "Нет ни одного замера в приборе !"},
    {"MainForm", "ErrorNoLinkData", "Нет данных для считывания"},
    {"MainForm", "DataAlreadyRead", "Данные (%d из %d) были уже считаны ! Считать эти данные снова ?"},
    {"MainForm", "DialogClose", "Закончить работу со связью ?"},
    {"MainForm", "LinkNoUsb", "Связь с приборами по USB не поддерживается в данной версии программы"},
    {"MainForm", "MainCaption", "Связь"},
    {"MainForm", "MainCaptionCom", "Связь (Порт:%s, Скорость:%s)"},
    {"MainForm", "MainCaptionLpt", "Связь (Порт:%s)"},
    {"MainForm", "MainCaptionUSB", "Связь (Порт:USB)"},
    {"MainForm", "AtStr", "от"},
    {"MainForm", "InStr", "в"},
    {"MainForm", "ReadingZamerListNo", "Функция считывания списка замеров не подключена для данного прибора"},
    {"MainForm", "ReadingZamerTime", "Время считывания замеров - "},
    {"MainForm", "ProgramFlash", "Програмирование Flash"},
    {"MainForm", "ProgramFlashOk", "Flash запрограмирован..."},
    {"MainForm", "ItemExit", "Выход"},
    {"MainForm", "ItemInterfaceSetup", "Настройки связи"},
    {"MainForm", "SaveToFile", "Сохранить в файлы"},
    {"MainForm", "BoxPriborParameters", "Параметры прибора"},
    {"MainForm", "BoxListZamerCaption", "Список замеров"},
    {"MainForm", "BtnTest", "Установить\rсвязь"},
    {"MainForm", "BtnExit", "Выход"},
    {"MainForm", "BtnLoad", "Считать\rданные"},
    {"MainForm", "BtnStop", "Остановить\rсчитывание"},
    {"MainForm", "BtnSave", "Сохранить\rзамеры"},
    {"MainForm", "DirectorySelected", "Выбрана загрузка из файлов. Выбрать USB-порт ?"},
    {"MainForm", "FlashSaved", "Все данные сохранены в каталог"},
    {"MainForm", "FlashNotSaved", "Данные не сохранены в каталог"},
    {"MainForm", "FlashPartSaved", "Не все данные сохранены в каталог"},
    {"MainForm", "BtnLoadHint", "Считать выбранные данные|"},
    {"MainForm", "BtnStopHint", "Прервать считывание|"},
    {"MainForm", "BtnSaveHint", "Сохранить считанные замеры|"},
    {"MainForm", "BtnTestHint", "Установить связь с прибором\n\rи считать список замеров"},
    {"MainForm", "BtnExitHint", "Закончить работу с программой\n\rбез сохранения считанных данных|"},
    {"MainForm", "MemoParamHint", "Здесь отображаются параметры прибора"},
    {"SelectNode", "SelectNodeDlgCaption", "Выбор параметров чтения"},
    {"SelectNode", "SelectGroupStr1", "Считать выбранный замер"},
    {"SelectNode", "SelectGroupStr2", "Считать начиная с текущего. замеров"},
    {"SelectNode", "BtnOkCaption", "Ok"},
    {"SelectNode", "BtnCancelCaption", "Отмена"},
    {"LoadDlg", "ReadingZamerList", "Считывание списка замеров..."},
    {"LoadDlg", "LoadDlgCaptionLoading", "Загрузка (%d/%d)"},
    {"LoadDlg", "LoadDlgLabelListOk", "Список считан..."},
    {"LoadDlg", "LoadDlgCaptionSearch", "Поиск прибора"},
    {"LoadDlg", "LoadDlgLabelSearch", "Ждите...Идет поиск прибора..."},
    {"LoadDlg", "LoadDlgLabelWiat", "Ждите..."},
    {"LoadDlg", "LoadDlgCaptionComplete", "считан..."},
    {"LoadDlg", "LoadDlgLabelLoadRoute", "Загрузка данных маршрута"},
    {"LoadDlg", "LoadDlgCaptionPoint", "Точка (%d/%d)"},
    {"LoadDlg", "LoadDlgLoadRoute", "Чтение маршрута"},
    {"LoadDlg", "LoadDlgLoadRoutePoint", "Чтение точек маршрута (%d/%d)"},
    {"MainFunc", "MainFuncWait", "Ждите..."},
    {"MainFunc", "MainFuncSearchPribor", " Поиск прибора "},
    {"MainFunc", "MainFuncLoad", "Загрузка"},
    {"MainFunc", "MainFuncSearchRoute", " Поиск маршрута "},
    {"MainFunc", "MainFuncLoadRoute", "Загрузка маршрута"},
    {"MainFunc", "MainFuncLoadHeaderRoute", "Загрузка заголовка маршрута..."},
    {"MainFunc", "MainFuncLoadDataRoute", "Загрузка данных маршрута..."},
    {"RouteDownload", "RouteDownloadStatus", " Статус "},
    {"RouteDownload", "RouteDownloadErrorProtokol", "Данная функция реализована только для приборов Orsel-8, Orsel-2М,\n\rOrsel-С, Norda Scope-2, Tavro-1, Tavro-4 и Zuz-3.\n\rДля того чтобы скачать маршрут выберите соответствующий прибор."},
    {"RouteDownload", "RouteDownloadInternalErrorLibrary", "Внутренняя ошибка библиотеки связи с прибором."},
    {"RouteDownload", "RouteDownloadEditNameAgregat", "Исправить имя агрегата"},
    {"RouteDownload", "RouteDownloadPort", "Порт:"},
    {"RouteDownload", "RouteDownloadPortUSB", "USB"},
    {"RouteDownload", "RouteDownloadPortCOM", "COM"},
    {"RouteDownload", "RouteDownloadPortLPT", "LPT"},
    {"RouteDownload", "RouteDownloadPortEthernet", "Ethernet"},
    {"RouteDownload", "RouteDownloadFormCaption", "Выгрузка замеров по маршруту"},
    {"RouteDownload", "RouteDownloadBtnChangeCantion", "Изменить"},
    {"RouteDownload", "RouteDownloadInterface", "Интерфейс"},
    {"RouteUpload", "RouteUploadErrorLoadEmptyRoute", "Невозможно загрузить в прибор пустой маршрут"},
    {"RouteUpload", "RouteUploadSearchPribor", " Поиск прибора "},
    {"RouteUpload", "RouteUploadErrorProtokol", "Данная функция реализована только для приборов Orsel-8, Orsel2М, Orsel-С, Norda Scope-2 и Zuz-3.\n\rДля того чтобы закачать маршрут выберите соответствующий прибор."},
    {"RouteUpload", "RouteUploadLoadCaptionRoute", " Загрузка заголовка маршрута "},
    {"RouteUpload", "RouteUploadRouteExist", "Маршрут с именем \"%s\" уже существует в приборе.\n\rЖелаете его перезаписать?"},
    {"RouteUpload", "RouteUploadDeleteRoute", " Удаление маршрута "},
    {"RouteUpload", "RouteUploadErrorDeleteRoute", "Ошибка при удалении маршрута"},
    {"RouteUpload", "RouteUploadLoadPoint", " Загружено точек (%d/%d)"},
    {"RouteUpload", "RouteUploadErrorLoadPoint", "Ошибка при загрузке точки маршрута #%d"},
    {"RouteUpload", "RouteUploadRouteLoadOk", "Маршрут с именем \"%s\" успешно закачан в прибор"},
    {"RouteUpload", "RouteUploadErrorStruct", "Обнаружена ошибка в маршруте с именем \"%s\". Пожалуйста исправте ее или пересоздайте маршрут заново."},
    {"RouteUpload", "RouteUploadFormCaption", "Загрузка маршрута в прибор"},
    {"LinkProtokol", "ErrorZamerNoSave", "Замеры, cчитанные с прибора, не были сохранены в базе данных программы !\nЖелаете сохранить замеры ?"},
    {"LinkProtokol", "ErrorDataRazgon", "Ошибка в данных Разгон-Выбега"},
    {"LinkProtokol", "ErrorCreateFileRazgon", "Ошибка при создании файла Разгон-Выбег"},
    {"LinkProtokol", "LinkProtokolMarker", "отметчик"},
    {"InterfaceSetup", "InterfaceSetupDlgCaption", "Настройки"},
    {"InterfaceSetup", "PortGroupCaption", "Тип порта"},
    {"InterfaceSetup", "ComGroupCaption", "COM Порт"},
    {"InterfaceSetup", "LptGroupCaption", "LPT Порт"},
    {"InterfaceSetup", "LabelCountRepeatCaption", "Число повторов"},
    {"InterfaceSetup", "LabelIPCaption", "IP адрес"},
    {"InterfaceSetup", "DirectoryCaption", "Каталог"},
};

// A text chosen by number instead of by section and key. It serves result codes, device kinds and
// record types alike, and its replacement is looked up under the LinkUtil section.
struct TLinkCodeText {
    // Must be unique within its table, because the searches stop at the first match.
    std::int32_t code;
    const char *text;
    const char *key;  // LinkUtil key; null when the text has none
};

// The codes are those of TLinkResult, written as numbers; a code added there needs a line here, or
// LinkErrorText answers with the unknown-error text.
constexpr TLinkCodeText kResultTexts[] = {
    {1, "Операция выполнена успешно", "ErrorOkStr"},
    {0, "Внутренняя ошибка программы", "ErrorInternalStr"},
    {2, "Объект ImportDlg уже существует", "ErrorClassAlreadyExistStr"},
    {-40, "Ошибка при загрузке заголовка маршрута", nullptr},
    {-41, "Ошибка при загрузке точки маршрута", "ErrorLoadPointRouteStr"},
    {-43, "Неправильная длина имени маршрута", "ErrorLenNameRouteStr"},
    {-44, "Ошибка при инициализации DBF файла", "ErrorInitDbfFileStr"},
    {-45, "Ошибка при чтении файла маршрута", "ErrorFileRouteStr"},
    {-46, "Ошибка CRC в заголовке маршрута", "ErrorRouteCRCStr"},
    {-47, "Ошибка CRC в заголовке точки маршрута", "ErrorPointCRCStr"},
    {-48, "Ошибка при считывании данных по точке маршрута", "ErrorLoadPointStr"},
    {-49, "Не могу найти временный файл маршрута", "ErrorTmpFileRouteStr"},
    {-50, "Неправильно задано кол-во граничных частот для точки маршрута", "ErrorLenFreqStr"},
    {-51, "Неправильное задано значение граничной частоты для точки маршрута", "ErrorValueFreqStr"},
    {-60, "Прибор не найден", "ErrorSearchPriborStr"},
    {-61, "Ошибка при инициализации порта", "ErrorInitPortStr"},
    {-62, "Ошибка при чтении данных", "ErrorDataReadStr"},
    {-63, "Ошибка при создании временного файла", "ErrorCreateTmpFileStr"},
    {-64, "Ошибка при расчете контрольной суммы", "ErrorCRCStr"},
    {-65, "Ошибка при очистке памяти прибора", "ErrorClearDataStr"},
    {-66, "Не могу найти ini-файл", "ErrorPathIniFileStr"},
    {-67, "Ошибка ввода/вывода при работе с ini-файлом", "ErrorIOIniFileStr"},
    {-68, "Ошибка при удалении временного файла", "ErrorDeleteTmpFileStr"},
    {-69, "Операция остановлена пользователем", "ErrorLinkStopingStr"},
    {-70, "Маршрут не найден", "ErrorSearchRouteStr"},
    {-71, "Прибор не отвечает", "ErrorDeviceNotRespondetStr"},
    {-72, "Ошибка при считывании списока замеров", "ErrorDownloadLinkListStr"},
    {-73, "Список замеров пуст", "ErrorLinkListEmptyStr"},
    {-74, "Считывание прервано пользователем", "ErrorReadBreakUserStr"},
    {-75, "Повторное считывание отменено пользователем", "ErrorSecondReadBreakUserStr"},
    {-76, "Ошибка при создании временной папки", "ErrorCreateTempDirStr"},
    {-78, "Ошибка при создании временного файла", "ErrorCreateTempFileStr"},
    {-79, "Ошибка при обработке данных", "ErrorProcessingDataStr"},
    {-80, "Не определена функция для считывания данных", "ErrorFunctionReadingStr"},
    {-81, "Данные уже считаны", "ErrorDataAlreadyReadingStr"},
    {-82, "Ошибка при инициализации драйвера LPT порта", "ErrorInitDriverLPTStr"},
    {-83, "Ошибка при инициализации драйвера USB порта", "ErrorInitDriverUSBStr"},
    {-84, "Не могу найти базовый адрес LTP порта", "ErrorInitAddrLPTStr"},
    {-200, "Ошибка при создании объекта ImportDlg", "ErrorCreateClassStr"},
    {-202, "Не определена функция для считывания маршрута", "ErrorReadRouteFunctionStr"},
    {-203, "Неопределена функция для трансляции маршрута", "ErrorTransRouteFunctionStr"},
};
// Its code is not compared with anything. The 0 here does not clash with result 0, which has its
// own entry in the table above.
constexpr TLinkCodeText kUnknownResult = {0, "Неизвестная ошибка", "ErrorUnknownStr"};

// Kinds 11 and 12 share a built-in name but have separate keys, so a translation file can tell
// them apart. Entries with a null key always show the built-in name.
constexpr TLinkCodeText kDeviceNames[] = {
    {10, "Orsel-2", "prOrselStr"},
    {11, "Orsel-2М", "prOrsel2Rev1Str"},
    {12, "Orsel-2М", "prOrsel2Rev2Str"},
    {20, "Halden", "prHaldenStr"},
    {30, "Rasmo", "prRasmoStr"},
    {40, "T4100", "prT4100Str"},
    {50, "Nivra-SK", "prNivraSKStr"},
    {51, "Nivra-SK (v2.0)", "prNivraSK2Str"},
    {60, "Ziz-Adare", "prVik3Str"},
    {61, "Zuz-3", "prVik3Rev1Str"},
    {70, "Orsel 8", "prOrsel8Str"},
    {71, "Orsel-8", "prOrsel8Rev1Str"},
    {90, "T530 (Кабельный индикатор)", "prT530Str"},
    {100, "Halden (центровка)", "prHaldenWyrStr"},
    {110, "QB700", "prQB700Str"},
    {111, "QB700 (v2.0)", "prQB700Rev2Str"},
    {120, "Orsel С", "prOrselSStr"},
    {130, "Tarnik", "prTarnikStr"},
    {140, "Qerlin2", nullptr},
    {150, "Ardix", "prArdix"},
    {160, "QB200", "prQB200"},
    {170, "QB100", "prQB100"},
    {180, "Voska-2", "prVoska"},
    {190, "Zentra", nullptr},
    {200, "Tavro-1", nullptr},
    {210, "Lomex-Вибро", nullptr},
    {220, "Norda Scope-2", "prNS2Str"},
    {230, "Tavro-2", "prTavro2Str"},
    {240, "Tavro-4", nullptr},
    {243, "Grelm-3D", nullptr},
};
// Used when no table entry matches; its code 0 is a filler and is not compared.
constexpr TLinkCodeText kUnknownDevice = {0, "Неизвестный прибор", "prUnknownStr"};

// Record types; type 0 is a "signal" on the T4100 (kind 40) and a measurement elsewhere.
constexpr TLinkCodeText kRecordTypeNames[] = {
    {1, "Config", "LinkUtilConfig"},
    {2, "Статистика", "LinkUtilStat"},
    {3, "Импульс", "LinkUtilImpulse"},
    {5, "Маршрут", "LinkUtilRoute"},
    {7, "Ватметрграмма", "LinkUtilPower"},
    {10, "Испытание", "LinkUtilTrial"},
    {11, "DSP", "LinkUtilDSP"},
    {12, "Разгон-выбег", "LinkUtilRazgon"},
    {18, "Картинка", "LinkUtilImage"},
    {19, "Замер с СКЗ", "LinkUtilZAmerRMS"},
    {22, "Данные виброметра", "LinkUtilDataVibrometer"},
    {23, "Мощность", "LinkUtilTypeW"},
    {24, "Ток", "LinkUtilTypeI"},
    {25, "МПТ", "LinkUtilTypeMPT"},
    {26, "Напряжение", "LinkUtilVoltage"},
    {27, "Ток", "LinkUtilCurrent"},
    {28, "Замер", "LinkUtilZamer"},
};
// The two texts for type 0 stand outside the table because the choice needs the device kind as
// well as the type.
constexpr TLinkCodeText kSignalType0 = {0, "Сигнал", "LinkUtilSignal"};
// Shares its key with type 28 in the table above, so one replacement changes both.
constexpr TLinkCodeText kZamerType0 = {0, "Замер", "LinkUtilZamer"};
constexpr std::uint32_t kSignalDeviceKind = 40;

// The section of link.lng that holds the texts chosen by number. No entry of kTexts belongs to it,
// so LinkBuiltInText gives an empty string for its keys.
const QString kLinkUtil = QStringLiteral("LinkUtil");

// The line break keeps section and key apart: without it, section "ab" with key "c" and section
// "a" with key "bc" would give the same string. Lower case makes the lookup independent of
// spelling in the caller.
QString Key(const QString &section, const QString &key) { return section.toLower() + u'\n' + key.toLower(); }

// Replacements read at start, keyed by section and key in lower case.
QHash<QString, QString> &Replacements()
{
    // The one map shared by loading and lookup. Nothing here locks it, so a load must not run
    // while another thread asks for texts.
    static QHash<QString, QString> map;
    return map;
}

QString Replaced(const QString &section, const QString &key, const QString &builtIn)
{
    const auto it = Replacements().constFind(Key(section, key));
    // Presence decides, not content: an entry holding an empty string still replaces the built-in
    // text.
    return it == Replacements().constEnd() ? builtIn : *it;
}

}  // namespace

// Looks in the current folder, not the program folder, and does so anew on each call, so changing
// the working folder changes which file is found.
QString LinkLngPath() { return FileInNoCase(QDir::currentPath(), QStringLiteral("link.lng")); }

// After this the lookups return to the built-in texts until something is loaded again.
void ResetLinkTexts() { Replacements().clear(); }

// Refreshes the named sections and leaves the replacements of all others in place. The names must
// be spelled as in kTexts, case included; a name that is not there, LinkUtil among them, changes
// nothing.
void ReloadLinkTextSections(const QStringList &sections, const QString &path)
{
    const QString file = path.isEmpty() ? LinkLngPath() : path;
    // The old entries go first, before the file is even looked for. A key that has vanished from
    // the file, or a missing file, thus brings back the built-in text instead of leaving the
    // former translation.
    for (const QString &section : sections)
        for (const TLinkTextEntry &e : kTexts)
            if (section == QLatin1String(e.section))
                Replacements().remove(Key(section, QString::fromLatin1(e.key)));
    if (!QFileInfo::exists(file))
        return;
    const TIniFile ini(file);
    for (const QString &section : sections)
        for (const TLinkTextEntry &e : kTexts) {
            const QString k = QString::fromLatin1(e.key);
            // Only keys the file really has are stored; for the others the map stays without an
            // entry and Replaced falls back to the built-in text.
            if (section == QLatin1String(e.section) && ini.ValueExists(section, k))
                Replacements().insert(Key(section, k), ini.ReadString(section, k, QString()));
        }
}

// Starts from an empty map and takes in the texts of the whole file, apart from the InterfaceSetup
// section. An empty path means link.lng in the current folder.
void LoadLinkTexts(const QString &path)
{
    // Clearing comes before the file check, so loading a file that does not exist leaves the
    // built-in texts in force.
    ResetLinkTexts();
    const QString file = path.isEmpty() ? LinkLngPath() : path;
    if (!QFileInfo::exists(file))
        return;
    const TIniFile ini(file);
    // Stores a replacement only when the file has the key, as the reload above does. Keys in the
    // file that no table knows are never asked for and so are ignored.
    auto take = [&](const QString &section, const char *key) {
        const QString k = QString::fromLatin1(key);
        if (ini.ValueExists(section, k))
            Replacements().insert(Key(section, k), ini.ReadString(section, k, QString()));
    };
    for (const TLinkTextEntry &e : kTexts) {
        const QString section = QString::fromLatin1(e.section);
        // This section is left to ReloadLinkTextSections and ReadLinkLngText; after this call
        // LinkText gives its built-in texts.
        if (section != QLatin1String("InterfaceSetup"))
            take(section, e.key);
    }
    for (const TLinkCodeText &e : kResultTexts)
        if (e.key)
            take(kLinkUtil, e.key);
    // The fallback texts stand outside the tables, so the loops miss them and they are taken one
    // by one.
    take(kLinkUtil, kUnknownResult.key);
    for (const TLinkCodeText &e : kDeviceNames)
        if (e.key)
            take(kLinkUtil, e.key);
    take(kLinkUtil, kUnknownDevice.key);
    // No null check here: every entry of this table has a key, and a new one must have one too, or
    // the loop needs the check used above.
    for (const TLinkCodeText &e : kRecordTypeNames)
        take(kLinkUtil, e.key);
    // The measurement text for type 0 needs no line of its own, since its key was already taken
    // with type 28 in the loop.
    take(kLinkUtil, kSignalType0.key);
}

// Finds the text in kTexts regardless of case and ignores the replacements. An unknown pair gives
// an empty string, not an error.
QString LinkBuiltInText(const QString &section, const QString &key)
{
    for (const TLinkTextEntry &e : kTexts)
        if (section.compare(QLatin1String(e.section), Qt::CaseInsensitive) == 0 &&
            key.compare(QLatin1String(e.key), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(e.text);
    return {};
}

// The built-in text is looked up first and handed over as the fallback. For a LinkUtil key that
// fallback is empty, so those texts are better fetched through the functions that take a code.
QString LinkText(const QString &section, const QString &key) { return Replaced(section, key, LinkBuiltInText(section, key)); }

// Reads link.lng directly and neither uses nor changes the replacement map, so it sees the file as
// it is now, even without a load. It opens the file on each call, which makes it the costlier way
// to fetch many texts.
QString ReadLinkLngText(const QString &section, const QString &key)
{
    const QString builtIn = LinkBuiltInText(section, key);
    const QString file = LinkLngPath();
    if (!QFileInfo::exists(file))
        return builtIn;
    // The built-in text goes in as the default for a key the file lacks.
    return TIniFile(file).ReadString(section, key, builtIn);
}

namespace {
// Shared last step of the three lookups by number: the replacement if the entry has a key and one
// was loaded, else the built-in text.
QString CodeText(const TLinkCodeText &e)
{
    const QString builtIn = QString::fromUtf8(e.text);
    return e.key ? Replaced(kLinkUtil, QString::fromLatin1(e.key), builtIn) : builtIn;
}
}  // namespace

// Answers with a text for any number. Code -64 finds the checksum error, while -42 has no entry
// and gives the unknown-error text, as does a device status such as 105 (kLinkDeviceStatusBase +
// 5).
QString LinkErrorText(std::int32_t code)
{
    for (const TLinkCodeText &e : kResultTexts)
        if (e.code == code)
            return CodeText(e);
    return CodeText(kUnknownResult);
}

QString LinkDeviceName(std::uint32_t kind)
{
    // The table stores signed codes, so they are converted to compare with the unsigned kind; no
    // kind in the table is negative.
    for (const TLinkCodeText &e : kDeviceNames)
        if (std::uint32_t(e.code) == kind)
            return CodeText(e);
    return CodeText(kUnknownDevice);
}

// Unlike the two lookups above, an unknown type gives an empty string, so the caller has to deal
// with a missing name. Type 4, for example, has no entry.
QString LinkRecordTypeName(std::uint32_t kind, std::uint32_t type)
{
    // Type 0 is settled before the search, as the table has no entry for it: kind 40 gives the
    // signal text and any other kind the measurement text.
    if (type == 0)
        return CodeText(kind == kSignalDeviceKind ? kSignalType0 : kZamerType0);
    for (const TLinkCodeText &e : kRecordTypeNames)
        if (std::uint32_t(e.code) == type)
            return CodeText(e);
    return {};
}
