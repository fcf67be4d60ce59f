// Writes the sample archive and its settings next to the program: KeltorSample [folder].
#include "sample/SampleArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString dir = argc > 1 ? QDir(QString::fromLocal8Bit(argv[1])).absolutePath() : QCoreApplication::applicationDirPath();
    if (!sample::WriteSampleArchive(dir)) {
        std::fprintf(stderr, "KeltorSample: cannot write the sample archive into %s\n", qPrintable(dir));
        return 1;
    }
    std::printf("Sample archive written to %s/archive\n", qPrintable(dir));
    return 0;
}
