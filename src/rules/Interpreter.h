#pragma once
// The interpreter of the rule language. It executes the rule text while it parses it: a
// recursive descent over the lexemes evaluates each construct as soon as it is recognised, with
// the value stack for intermediate values; untaken branches are skipped by scanning, loops jump
// back to a remembered text position. A second, non-executing walk collects the rule's variables.
#include "rules/Lexer.h"
#include "rules/OutManager.h"
#include "rules/SignalManager.h"
#include "rules/Stack.h"

#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <vector>

// Run modes and results of Execute.
enum : int { rmEditor = 0, rmRun = 1 };
enum : int { mrNone = 0, mrTrue = 1, mrClosed = 2, mrFalse = 3 };
// Step modes of the debugger.
enum : int { smStopped = 0, smRunning = 1, smStepLine = 2, smStepLexeme = 3 };

class VERDIX_EXPORT TInterpreter : public TRuleLexer {
public:
    static constexpr int MarkCount = 20;
    // How deep the parser may nest (every parsing procedure counts one; a nested rule counts
    // NestedRuleDepth) before EStackOverflow.
    static constexpr int MaxDepth = 2000;
    static constexpr int NestedRuleDepth = 40;

    // Loads the rule file (when it exists) and opens the output file, unless there is a parent,
    // whose output is shared. signalManager is the rule context's signal manager (not owned).
    TInterpreter(TInterpreter *parent, TSignalManager *signalManager, const QString &ruleFile, const QString &outFile);
    ~TInterpreter() override;

    // Replaces the text (the editor's lines) and starts again.
    void SetRuleText(const QStringList &lines);

    // ---- the interpreter's operations ----
    virtual void Reset();
    // Runs the rule: mrTrue or mrFalse after a complete run in run mode (the verdict ПРАВИЛО),
    // mrClosed when the window was closed or, without a debugger, when an error stopped the run.
    virtual int Execute(int mode);
    virtual bool RunNestedRule(const QString &fileName);
    // The file a nested rule's name stands for: backslashes read as separators, letter case
    // ignored, looked for in the current folder, the calling rule's folder and the folder above
    // it (so "RULES\\SUB.RUL" and "SUB.RUL" both reach the rule folder's SUB.RUL).
    QString ResolveNestedRule(const QString &fileName) const;
    // Adds the variables the rule assigns and the references and names it reads to list,
    // following nested rules; false when list is null or the text has an error (what was found
    // before it stays in list).
    virtual bool CollectVars(TVarList *list);

    // Variables: the own list first, then the callers'.
    TVar *FindVar(const QString &name) const;
    void SetVar(const QString &name, std::unique_ptr<TVar> var);
    void SetNumVar(const QString &name, double value);
    void SetBoolVar(const QString &name, bool value);
    void SetGarmVar(const QString &name, const TGarmRef &ref);
    double GetNumVar(const QString &name) const;
    bool GetBoolVar(const QString &name) const;

    TOutManager *GetOutManager() const;
    TSignalManager *Signals() const { return signals_; }
    TInterpreter *Parent() const { return parent_; }
    const QString &RuleFile() const { return ruleFile_; }
    int FreeMarks() const;

    // The debugger's window: called while the run is paused; it returns when the user resumes
    // (clearing Paused), restarts (setting Restart) or closes (setting ModalResult). Without one
    // the editor mode has nowhere to show the rule: Execute(rmEditor) returns mrClosed at once,
    // and an error ends a run with mrClosed.
    std::function<void(TInterpreter &)> Debugger;
    // Told of every error report (the message line of the window).
    std::function<void(TInterpreter &, const QString &message)> OnError;
    // Told when a run in the editor came to the end of the rule (the window shows its output).
    std::function<void(TInterpreter &)> OnRunEnd;

    // State.
    TStack Stack;
    TVarList Vars;
    int Mode = rmRun;
    int StepMode = smStopped;
    bool Paused = false;
    // Set from outside (the host's Stop): the run ends at the next step, nested rules with it.
    bool Stopped = false;
    bool Skipping = false;
    bool Restart = false;
    int ModalResult = mrNone;
    QString Message;          // the last error report
    int ErrorLine = -1;       // where it arose
    int ErrorColumn = 0;      // the column of the lexeme where it was found
    // How many assignments and conditions the run since the last Reset worked out in their quick
    // form (the tests and the benchmark look at it).
    int QuickRuns() const { return quickRuns_; }

private:
    // The step mode the user resumed with when the resume restarts the rule (after its text was
    // saved): the new run goes on in that mode instead of stopping at the top. -1: none.
    int restartStepMode_ = -1;

protected:
    void LineStarted() override;
    void DebugStep(bool newLine) override;

private:
    struct TMark {
        int line = -1;  // -1: free
        int column = 0;
        QChar ch;
    };
    class TDepth;

    // Marks.
    int SetMark(int n);
    void GotoMark(int n);
    void FreeMark(int n);

    // Execution.
    void ParseStatements();
    void ParseStatement();
    void DoAssign();
    void ParseIf();
    void ParseWhile();
    void SkipTo(TLexCode opening, TLexCode closing, bool stopAtElse);
    void ParseOr();
    void ParseAnd();
    void ParseNot();
    void ParseRelation();
    void ParseSum();
    void ParseTerm();
    void ParseSigned();
    void ParseFactor();
    void ParseOtherFactor(TLexCode code);
    void ParseOperand();
    void ParseOperandText(TLexemeFacts *facts);
    void PushNamed(const QString &name, TLexemeFacts *facts);
    void ReadMultiplied();
    bool ParseGarmRef(const QString &text, TGarmRef &ref);
    // The facts of the current lexeme, worked out now if they were not yet; nullptr for a lexeme
    // the interpreter has changed.
    TLexemeFacts *KnownFacts();
    // The own list's first variable of that name (defined or not), by the lexeme's kept lookup
    // when there are facts; null for none.
    TVar *OwnEntry(const QString &name, TLexemeFacts *facts);
    // The harmonic kind the text names between its leading and trailing numbers; -1 for none.
    static int GarmKindOfText(const QString &text);
    // keepWithoutColon: a reference that already names its signal keeps it when no ":" follows.
    void ParseSignalSpec(TGarmRef &ref, bool keepWithoutColon = false);
    void ParsePointDir(TGarmRef &ref);
    TGarmRef EvalGarmArg();
    void ExpectLeftSkobka();
    void ExpectRightSkobka();
    void ShowError(const std::exception &e);
    void Write(const QString &text);

    // The collector's walk.
    void CollectStatement(TVarList &list);
    void CollectExpression(TVarList &list);
    void CollectTerm(TVarList &list);
    void CollectFactor(TVarList &list);
    void CollectCondition(TVarList &list);
    void CollectAndPart(TVarList &list);
    void CollectRelation(TVarList &list);
    void CollectNested(TVarList &list);
    void CollectArgument(TVarList &list, const QString &text, const TGarmRef &ref);

    // The quick form of an assignment of arithmetic on numbers and variables, or of a condition
    // comparing two such sums, made from the lexemes a loop replays: it does what the usual run
    // does, when nothing can look on the way (no debugger step, no stack window, no pump between
    // its lexemes) and nothing goes wrong; every other case runs the usual way.
    struct TQuick {
        enum : std::uint8_t { opNumber, opVar, opAdd, opSub, opMul, opDiv, opNeg };
        struct TOp {
            std::uint8_t code;
            double number;
            TLexemeFacts *facts;  // a variable's
        };
        std::vector<TOp> ops;               // in the order the usual run computes
        std::vector<TReadLexeme *> lined;   // the lexemes on the way that begin lines
        TReadLexeme *last = nullptr;        // the lexeme after the statement or condition
        int lexemes = 0;                    // the lexemes read on the way, the last one among them
        int depth = 0;                      // the deepest nesting of the usual run, the first procedure's own counted
        int values = 0;                     // the most values on the stack at once
        TLexCode first = lxNone, second = lxNone;  // a condition's comparison (none: the sum's truth)
        // What it is of: an assignment, a condition, or SkipTo's walk with these arguments.
        bool condition = false;
        TLexCode opening = lxNone, closing = lxNone;
        bool stopAtElse = false;
    };
    static constexpr int QuickValues = 16;
    bool QuickAssign();
    bool QuickCondition();
    bool QuickSkip(TLexCode opening, TLexCode closing, bool stopAtElse);
    // The number of the quick form of that kind head begins (an assignment's name, a condition's
    // first lexeme, a skip's first); 0 when a lexeme on the way is not known yet, -1 when there is
    // none.
    int MakeQuick(TReadLexeme &head, const TQuick &kind);
    // The quick form of that kind the lexeme's field names, made when it is missing; null when
    // there is none or the usual run must go.
    const TQuick *FindQuick(TReadLexeme &head, int &field, const TQuick &kind);
    // Works out the sums of q into values (the last one first); false when the usual run is needed.
    bool RunQuick(const TQuick &q, double *values);
    // Nothing looks at the steps of the run: DebugStep would do nothing.
    bool QuietRun();
    // Goes on to the state after q's lexemes.
    void PassQuick(const TQuick &q);
    std::vector<TQuick> quick_;
    std::uint64_t quickText_ = 0;  // the text the quick forms were made of
    int quickRuns_ = 0;
    int plainClass_ = -1;          // 1: this is a TInterpreter itself (its steps are the ones above)
    TVar quickNumber_ = [] {
        TVar v;
        v.Kind = vkNumber;
        return v;
    }();

    TInterpreter *parent_;
    TSignalManager *signals_;
    QString ruleFile_, outFile_;
    std::unique_ptr<TOutManager> out_;
    std::array<TMark, MarkCount + 1> marks_{};  // 1..MarkCount
    int lineMark_ = 0;
    int depth_ = 0;
};
