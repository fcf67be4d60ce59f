#pragma once
// Shared pieces of the report tests: the shipped templates, a real document reader
// (LibreOffice, headless) that converts a document to another format, a scripted printer
// that writes PDF, and a recorder of the messages shown.
#include "platform/DialogSeam.h"
#include "widgets/WidgetSeam.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace reporttest {

inline QString ShippedIniDir() { return QDir::cleanPath(QStringLiteral(KELTOR_FIXTURES "/../../resources/ini")) + u'/'; }

inline QString Soffice() { return QStandardPaths::findExecutable(QStringLiteral("soffice")); }

// Converts the document with LibreOffice into the folder; the converted file, or empty.
inline QString ConvertWithReader(const QString &document, const QString &filter, const QString &outDir)
{
    QTemporaryDir profile;
    QProcess p;
    p.start(Soffice(), QStringList{QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(), QStringLiteral("--headless"),
                                   QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"), outDir, document});
    if (!p.waitForFinished(180000))
        return QString();
    const QString ext = filter.section(u':', 0, 0);
    const QString out = outDir + u'/' + QFileInfo(document).completeBaseName() + u'.' + ext;
    return QFileInfo::exists(out) ? out : QString();
}

inline QByteArray ReadAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString RunTool(const QString &tool, const QStringList &args)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(tool), args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Records every message shown and answers OK; other requests go through scripted answers.
struct TMessageRecorder {
    QStringList Messages;
    std::function<int(TDialogRequest &)> Other;
    TMessageRecorder()
    {
        SetDialogScript([this](TDialogRequest &r) {
            if (r.Name == QLatin1String("MsgDlg")) {
                Messages << r.Fields.value(QStringLiteral("Message")).toString();
                return int(mrOk);
            }
            return Other ? Other(r) : -1;
        });
    }
    ~TMessageRecorder() { SetDialogScript({}); }
};

// A printer that writes PDF into a file, or none at all.
struct TScriptedPrinter {
    QString PdfFile;
    explicit TScriptedPrinter(bool available, const QString &pdf = QString()) : PdfFile(pdf)
    {
        SetPrinterSource([available, pdf](QPrinter &printer) {
            if (!available)
                return false;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf.isEmpty() ? QDir::temp().filePath(QStringLiteral("keltor-unused.pdf")) : pdf);
            return true;
        });
    }
    ~TScriptedPrinter() { SetPrinterSource({}); }
};

}  // namespace reporttest

#define REQUIRE_DOCUMENT_READER()                                                        \
    do {                                                                                 \
        if (reporttest::Soffice().isEmpty())                                             \
            GTEST_SKIP() << "LibreOffice (soffice) is not installed: run scripts/install-deps.sh"; \
    } while (0)
