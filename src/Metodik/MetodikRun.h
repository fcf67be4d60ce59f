#pragma once
// Running a diagnostic method on one measurement: the requirements check, the shaft rotation
// frequencies, the result file's head and the rule calls. Questions and the rule library are
// reached through TMetodikRunCalls, so this part has no widgets and links no rule library.
#include "Metodik/MetodikFile.h"

#include <QStringList>

#include <array>
#include <functional>
#include <vector>

class TDBLevel;
class TZamerDBLevel;

struct TMetodikRunCalls {
    // The measurement does not meet the requirements (the question names what it lacks): true
    // to run all the same.
    std::function<bool(const QString &question)> AskRunDespiteRequirements;
    // The measurement lacks synchronous signals the method needs: true to run all the same.
    std::function<bool()> AskRunWithoutSync;
    // Confirms (and may change) the proposed shaft frequencies of shafts 1..count; false: cancel.
    std::function<bool(std::array<double, 3> &freqs, int count)> AskShaftFreqs;
    // Shows a validation message of the method.
    std::function<void(const QString &text)> ShowError;
    // Runs one rule file on the measurement (InitRule, RunRule when it gave 0, DoneRule always):
    // why it did not run, or its output did not all reach the result file; empty when it ran.
    std::function<QString(const QString &ruleFile, int ruleNo)> RunRule;
};

// The question texts of the run.
// The requirements question, naming each requirement the measurement's signals fall short of.
QString RequirementsQuestionText(const QStringList &failures = {});
QString SyncQuestionText();

class TMetodikRun {
public:
    TZamerDBLevel *Host = nullptr;
    QString OutFile;
    QString MtdFile;
    QString RulesFolder = RulesDir();
    TMetodik Metodik;
    int PointCount = 0;
    std::array<double, 3> ShaftFreq{0, 0, 0};
    bool Busy = false;
    // The rules of the last RunRules that did not run, each "name (file): why".
    QStringList NotRun;

    // Reads the method, checks it and the measurement, finds the shaft frequencies and runs the
    // rules; false when it did not run (invalid method, a refused question, no result file).
    bool RunMetodik(const QString &mtdFile, const TMetodikRunCalls &calls);
    // The message of an invalid method, empty when it may run.
    QString ValidateMetodik() const;
    bool CheckRequirements() const;
    // What the measurement's signals lack of the method's requirements, one text each; empty
    // when they are met.
    QStringList RequirementFailures() const;
    // The passport's shaft speeds where the measurement gives none (steps before the dialog).
    void InitShaftFreqs();
    // The frequencies the method's mode proposes from ShaftFreq.
    std::array<double, 3> ProposedShaftFreqs() const;
    // The mean frequency of the strongest spectrum line in the band over every channel; 0 for none.
    double PeakFrequency(double lower, double upper) const;
    // The lines of one channel's spectrum, frequencies ascending.
    struct TChannelSpectrum {
        std::vector<double> X, Y;
    };
    // The spectrum of every channel of points 1..PointCount that has a signal.
    std::vector<TChannelSpectrum> ChannelSpectra() const;
    // PeakFrequency over spectra already computed.
    static double PeakFrequency(const std::vector<TChannelSpectrum> &spectra, double lower, double upper);
    // Writes the result file's head and runs every rule; false when the file cannot be opened.
    bool RunRules(const TMetodikRunCalls &calls);
    // The report header lines, each centred in 71 characters.
    QStringList ReportHeaderLines() const;
};

// The index of the first rule of the method whose points are not all mapped onto the machine's
// (its first point always, its others up to its point count); -1 when every one is.
int PointMapFailure(const TMetodik &m);

// The measurement's machine unit folder, or empty.
QString ZamerMachineDir(TDBLevel *zamer);
