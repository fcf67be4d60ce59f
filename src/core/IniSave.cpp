/*
 * Reports a failed INI write twice: in English to the program log and in Russian to the user, who
 * sees only the bare file name.
 */
#include "core/IniSave.h"

#include "core/Helpers.h"
#include "core/Log.h"
#include "platform/IniFile.h"

#include <QFileInfo>
#include <spdlog/logger.h>

QString IniNotSavedText(const TIniFile &ini)
{
    // Without a recorded reason the sentence still ends properly, in a general "write error".
    const QString reason = ini.LastError().isEmpty() ? QString::fromUtf8("ошибка записи") : ini.LastError();
    return QString::fromUtf8("Файл %1 не сохранен: %2").arg(QFileInfo(ini.FileName()).fileName(), reason);
}

bool ReportIniSave(const TIniFile &ini, bool ok)
{
    if (!ok) {
        ProgramLog().error("{} not saved: {}", ini.FileName().toStdString(), ini.LastError().toStdString());
        ShowMsgDlg(IniNotSavedText(ini), mtError, mbOK);
    }
    return ok;
}
