#pragma once
// The method editor of a machine unit: the general rule list of RULES beside the method's own
// rules with their point maps and bearing brands, the parameters and the requirements pages;
// its rule commands open the rule library's editor. Without being shown it is the engine of a
// method run (RunMetodik).
#include "Metodik/MetodikRun.h"

#include <QDialog>
#include <QPoint>
#include <array>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class TAgregatDBLevel;
class TDBLevel;
class TVarList;
class TZamerDBLevel;

class TMetodikDlg : public QDialog {
public:
    explicit TMetodikDlg(QWidget *parent = nullptr, const QString &rulesDir = RulesDir());
    ~TMetodikDlg() override;

    // Point and shaft counts of the passport file.
    void ReadPassport(const QString &pspFile);
    void SetHost(TZamerDBLevel *zamer);
    bool LoadMetodik(const QString &path);
    // 1 when written; ask: the question before replacing an existing file.
    int SaveMetodik(bool ask);
    bool ValidateMetodik(bool focus);
    bool RunMetodik(const QString &path);
    // The rule descriptors of the two lists.
    const std::vector<TRulesInfo> &GeneralRules() const { return general_; }
    const std::vector<TRulesInfo> &MethodRules() const { return method_; }
    // The controls' state as a method.
    TMetodik ToMetodik() const;
    void FromMetodik(const TMetodik &m);

    // Rule commands (also the buttons' handlers).
    void AddSelectedRule();       // ">"
    void AddAllRules();           // ">>"
    void RemoveSelectedRule();    // "<"
    void RemoveAllRules();        // "<<"
    // The selected method rule to another place in the method list.
    void MoveSelectedRuleTo(int target);
    // A drop from source on target at pos (in target's viewport): false when target refuses it.
    bool DropOn(QListWidget *target, QObject *source, QPoint pos);
    // The method list in name order while "Сортировка" is ticked.
    void SortMethodList();
    // "Загрузить": another method file as the starting point of this one.
    void LoadOtherMetodik();
    void NewRule();
    void EditSelectedRule();
    void DeleteSelectedRule();
    void RenameSelectedRule();
    void DebugSelectedRule();
    void DropMissingRules();
    // Rows for the rule variables that name quantities the method must give a frequency.
    void HarmonicsToList(const TVarList &vars);
    // The harmonic rows anew from every method rule: rows no rule uses go, the rows kept keep
    // their frequencies, the names not listed yet are appended without frequency.
    void RebuildGarmList();
    // The frequency of the selected harmonic row through the harmonic frequency dialog.
    void EditGarmRow();
    // Every harmonic row has a frequency; else the first without one is selected.
    bool CheckGarmRows();
    // The minimums stated for a time signal (from the spectrum's) or for a spectrum (from the
    // time signal's).
    void ShowSignalRequirement();
    void ShowSpectrumRequirement();
    // Confirms the shaft frequencies of shafts 1..count; QDialog::Accepted when confirmed.
    int AskShaftFreqs(std::array<double, 3> &freqs, int count);
    // The form's values before any method is read.
    static TMetodik FormDefaults();

    TMetodikRun Run;
    TAgregatDBLevel *Agregat = nullptr;
    bool Modified = false;

    QLineEdit *EditName;
    QLineEdit *EditFile;
    QTabWidget *Pages;
    QListWidget *ListBox1;  // general rules
    QListWidget *ListBox2;  // method rules
    std::array<QSpinBox *, 4> EditPoint{};
    std::array<QLabel *, 4> LabelPoint{};
    QComboBox *ComboMarka;
    QLabel *LabelMarka;
    QCheckBox *CheckSort;
    QPushButton *ButtonAllRight, *ButtonOneRight, *ButtonOneLeft, *ButtonAllLeft;
    QPushButton *ButtonNew, *ButtonEdit, *ButtonDel, *ButtonRename, *ButtonRun;
    QPushButton *OKBtn, *ButtonLoad, *ButtonTest, *CancelBtn, *ButtonHelp;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

public:
    // Parameters
    QSpinBox *SpinShafts;
    QComboBox *ComboFreqMode;
    std::array<QSpinBox *, 3> SpinFrom{}, SpinTo{};
    QDoubleSpinBox *SpinHarmLevel, *SpinSync, *SpinNonSync;
    QListWidget *ListGarm;
    QPushButton *ButtonGarmEdit, *ButtonGarmRebuild;  // hidden
    // Requirements
    QRadioButton *RadioSignal, *RadioSpectr;
    QSpinBox *SpinSigSamples;
    QDoubleSpinBox *SpinSigStep, *SpinSigLength, *SpinSpcFMax, *SpinSpcLines, *SpinSpcStep;
    QCheckBox *CheckSync, *CheckEnvelope, *CheckCepstrum, *CheckHeader, *CheckName;
    QComboBox *ComboOktav, *ComboBand;
    QLabel *LabelBandTo;
    QGroupBox *GroupSign, *GroupSpectr, *GroupEnv;

private:
    void BuildRulesPage();
    void BuildParametersPage();
    void BuildRequirementsPage();
    QHBoxLayout *BuildButtonRow();
    void ShowShaftRows();
    QGroupBox *GroupShafts = nullptr;
    QGridLayout *ShaftGrid = nullptr;
    std::array<QLabel *, 3> ShaftLabels{}, ShaftUnits{};
    void LoadGeneralRules();
    void SortGeneralList(int select);
    void ShowPointPanel();
    void StorePoint(int k);
    void StoreMarka();
    bool AcceptsDrop(const QListWidget *target, const QObject *source) const;
    static int DropRowAt(const QListWidget *list, QPoint pos);
    void FillBands(const QString &from);
    // In the percentage mode a band value above 20 comes down to 20.
    void LimitPercent(QSpinBox *box);
    // A user's change of a parameter or requirement.
    void Changed();
    // Each minimum that follows the one changed (none while the form is being filled).
    void FollowMinimum(int changed);
    // InitRule with the given host, then the call when it gave 0, DoneRule always; false when
    // the rule library did not take the rule (InitRule failed) or a rule is already open.
    bool WithRule(const QString &fileName, TZamerDBLevel *host, int mode, TVarList *vars, int ruleNo = 1);
    QString rulesDir_;
    std::vector<TRulesInfo> general_, method_;
    bool loadingPanel_ = false;
    bool loading_ = false;     // the controls are being filled, not changed by the user
    bool converting_ = false;  // a minimum is being set from another one
};

// The archive's method entries: the editor of a machine unit's method and the run of its methods
// on a measurement; also the rule library's event pump, log and help roads.
void InstallMetodikWindows();
// The method run of a measurement (its command "Диагностика по методике").
void DiagZamerByMetodik(TDBLevel *zamer);
// The editor on a method file: 0 when it was saved, else 1.
int EditMetodik(TDBLevel *agregat, const QString &file, const QString &templ, const QString &psp);
// The rule library's run of one rule on a measurement: InitRule, RunRule when it gave 0, DoneRule.
// Why the rule did not run or its output did not all reach the result file; empty when it ran.
QString RunRuleOnZamer(TZamerDBLevel *zamer, const QString &ruleFile, const QString &outFile, const QString &mtdFile,
                       const std::array<double, 3> &freqs, int ruleNo);
