// Start-up of the program on the sample archive until its first painted frame shows the built
// archive tree, beside a minimal Qt Widgets program that shows one main window and ends once the
// window has painted: both as fresh processes on the offscreen platform, alternately, round after
// round. One run of each is checked first: the program prints the tree it painted.
#include "Paired.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// A main window that ends the program once it has painted itself.
class TPaintOnceWindow : public QMainWindow {
protected:
    void paintEvent(QPaintEvent *event) override
    {
        QMainWindow::paintEvent(event);
        if (!painted_) {
            painted_ = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
    }

private:
    bool painted_ = false;
};

// Runs the program to its end; its output goes to output when given, else nowhere.
bool RunProcess(const QString &program, const QStringList &args, const QString &workDir, bool selfTest, QByteArray *output = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("USER"), QStringLiteral("bench-startup"));
    if (selfTest)
        env.insert(QStringLiteral("KELTOR_SELFTEST_TREE"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workDir);
    if (!output)
        p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    const bool ended = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ended)
        p.kill();
    if (output)
        *output = p.readAllStandardOutput();
    return ended;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--minimal-window") {
        QApplication app(argc, argv);
        TPaintOnceWindow w;
        w.resize(800, 600);
        w.show();
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    const QString bin = QCoreApplication::applicationDirPath();
    QTemporaryDir work;
    if (!QFile::copy(bin + "/Keltor", work.filePath("Keltor"))) {
        std::fprintf(stderr, "no Keltor beside %s\n", qPrintable(bin));
        return 1;
    }
    QFile(work.filePath("Keltor")).setPermissions(QFile(bin + "/Keltor").permissions());
    if (std::system(qPrintable(QStringLiteral("cp -r '%1/INI' '%2/INI' && cp '%1'/*.so '%2'/ && '%1/KeltorSample' '%2' >/dev/null").arg(bin, work.path()))) != 0) {
        std::fprintf(stderr, "could not make the sample archive\n");
        return 1;
    }
    QByteArray tree;
    if (!RunProcess(work.filePath("Keltor"), {}, work.path(), true, &tree) || !tree.contains("Демонстрационный архив")) {
        std::fprintf(stderr, "the program did not paint the sample archive's tree:\n%s\n", tree.constData());
        return 1;
    }
    if (!RunProcess(QCoreApplication::applicationFilePath(), {"--minimal-window"}, work.path(), false)) {
        std::fprintf(stderr, "the minimal window did not paint\n");
        return 1;
    }
    bool ok = true;
    bench::TPair p;
    p.work = "start-up to the first painted frame (sample)";
    p.ours = [&] { ok = RunProcess(work.filePath("Keltor"), {}, work.path(), true) && ok; };
    p.reference = [&] { ok = RunProcess(QCoreApplication::applicationFilePath(), {"--minimal-window"}, work.path(), false) && ok; };
    p.goal = 2.5;
    p.rounds = 21;
    bench::PrintHeader();
    bench::RunPair(p);
    if (!ok)
        std::fprintf(stderr, "a start-up failed\n");
    return ok ? 0 : 1;
}
