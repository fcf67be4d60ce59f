/*
 * Runs a rule straight from its text: no tree is built, so parsing and evaluating are one walk.
 * Execute resets the state and calls ParseStatements; the parse methods start with a lexeme
 * already in Code, stop on the first one they did not use and pass values through Stack. Lexemes
 * kept for a loop can be replayed by short postfix programs (MakeQuick, RunQuick), which must give
 * the usual parse's result or leave the work to it. The Collect methods walk the text to list
 * variables without executing its statements. Nested rules are interpreters linked by parent_,
 * sharing output and signal manager.
 */
#include "rules/Interpreter.h"

#include "core/ShortNumbers.h"
#include "rules/RuleErrors.h"

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cmath>
#include <typeinfo>

namespace {

// The variable that carries the verdict: Reset clears it, the rule assigns it, and Execute reads
// it when an rmRun pass has reached the end of the text. A rule that does not assign it therefore
// ends as mrFalse.
const QString RuleVarName = QStringLiteral("ПРАВИЛО");

// The default reference of an argument or of a signal part (":СПС(1В)"): everything not given but
// the spectrum.
TGarmRef DefaultRef()
{
    TGarmRef r;
    r.Tip = stSpectr;
    return r;
}

QString NameOnly(const QString &path)
{
    // With none of the three separators the maximum is -1, so mid(0) returns the whole text.
    // "RULES\SUB.RUL" cuts at index 5 and leaves "SUB.RUL".
    const qsizetype cut = std::max({path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'), path.lastIndexOf(u':')});
    return path.mid(cut + 1);
}

bool IsDigitOrPoint(QChar c) { return (c >= u'0' && c <= u'9') || c == u'.'; }

// A number as a rule writes it: digits with a decimal point or comma, blanks ignored.
bool ParseRuleNumber(const QString &text, double &value)
{
    // ParseDouble reports success with 0. A blank text is refused before it gets there, so it
    // cannot pass for a number.
    return !text.trimmed().isEmpty() && ParseDouble(text, value) == 0;
}

// Type and units selected by a signal keyword after ":".
bool SignalOfCode(TLexCode code, std::int32_t &tip, std::int32_t &edIzm)
{
    static const struct {
        TLexCode code;
        std::int32_t tip, edIzm;
    } table[] = {
        {lxSpectr, stSpectr, 0}, {lxSpectrAcc, stSpectr, euAcceleration}, {lxSpectrVel, stSpectr, euVelocity},
        {lxSpectrDisp, stSpectr, euDisplacement}, {lxOgib, stOgibSpectr, 0}, {lxOgibAcc, stOgibSpectr, euAcceleration},
        {lxOgibVel, stOgibSpectr, euVelocity}, {lxOgibDisp, stOgibSpectr, euDisplacement}, {lxFourier, stPartSpectr, 0},
        {lxFourierAcc, stPartSpectr, euAcceleration}, {lxFourierVel, stPartSpectr, euVelocity},
        {lxFourierDisp, stPartSpectr, euDisplacement}, {lxSignal, stSignal, 0}, {lxSignalAcc, stSignal, euAcceleration},
        {lxSignalVel, stSignal, euVelocity}, {lxSignalDisp, stSignal, euDisplacement}, {lxKepstr, stKepstr, 0},
        {lxKepstrAcc, stKepstr, euAcceleration}, {lxKepstrVel, stKepstr, euVelocity},
        {lxKepstrDisp, stKepstr, euDisplacement},
    };
    for (const auto &e : table)
        if (e.code == code) {
            tip = e.tip;
            edIzm = e.edIzm;
            return true;
        }
    // On a miss tip and edIzm keep what they held. ParseSignalSpec counts on that for the short
    // form ":2П", where the word after the colon is a point and not a signal keyword.
    return false;
}

[[noreturn]] void FloatFault() { throw ERuleMessage(QStringLiteral("Недопустимая операция с плавающей точкой")); }

// The one-argument functions; a result that is no finite number is a floating-point fault.
double Function(TLexCode code, double x)
{
    double r = 0;
    switch (code) {
    case lxSin: r = std::sin(x); break;
    case lxCos: r = std::cos(x); break;
    case lxArcSin:
    case lxArcCos:
        // The true inverses; outside [-1, 1] there is none.
        if (!(x >= -1 && x <= 1))
            FloatFault();
        r = code == lxArcSin ? std::asin(x) : std::acos(x);
        break;
    case lxTan:
        // The tangent is formed from sine and cosine so that a zero cosine can be reported as a
        // division by zero before the division happens.
        if (std::cos(x) == 0)
            throw EZeroDivide();
        r = std::sin(x) / std::cos(x);
        break;
    case lxArcTan: r = std::atan(x); break;
    case lxSqrt:
        if (x < 0)
            FloatFault();
        r = std::sqrt(x);
        break;
    case lxSqr: r = x * x; break;
    // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    case lxRound: r = std::nearbyint(x); break;
    case lxLg:
    case lxLn:
        // Written as a negated test so that a NaN is refused together with zero and the negative
        // numbers; x <= 0 would let a NaN through.
        if (!(x > 0))
            FloatFault();
        // The divisor is ln 10 to twelve decimals, so lg(1000) comes out a few units of 1e-14
        // above 3. Comparisons in rules have a tolerance for equality, but a plain < or > sees
        // that difference.
        r = code == lxLn ? std::log(x) : std::log(x) / 2.302585092994;
        break;
    case lxExp: r = std::exp(x); break;
    case lxAbs: r = std::fabs(x); break;
    default: FloatFault();
    }
    // Catches what the single cases let pass, such as exp(1000), which is infinite, or a NaN
    // handed in as the argument.
    if (!std::isfinite(r))
        throw ERuleMessage(QStringLiteral("Переполнение при операции с плавающей точкой"));
    return r;
}

// Depends on the order of TLexCode: the codes from lxSin to lxAbs must stay together. A code
// placed in that range without a case in Function ends in its default branch, which throws.
bool IsOneArgFunction(TLexCode c) { return c >= lxSin && c <= lxAbs; }

}  // namespace

// Counts one nesting level of the parser for as long as it lives.
class TInterpreter::TDepth {
public:
    // The weight lets one guard stand for several levels; a nested rule costs NestedRuleDepth at
    // once, because it brings a whole parser with it.
    TDepth(TInterpreter &in, int weight = 1) : depth_(in.depth_), weight_(weight)
    {
        depth_ += weight_;
        if (depth_ > MaxDepth) {
            // A constructor that throws gets no destructor call, so the count has to be put back
            // here. Otherwise the interpreter would stay too deep after the error and a later run
            // would overflow early.
            depth_ -= weight_;
            throw EStackOverflow();
        }
    }
    ~TDepth() { depth_ -= weight_; }
    TDepth(const TDepth &) = delete;
    TDepth &operator=(const TDepth &) = delete;

private:
    int &depth_;
    int weight_;
};

// A nested interpreter goes on counting from its caller's depth and owns no output manager;
// GetOutManager finds the one of the outermost rule. Without a signal manager amplitudes read as
// 0. The callback given to Stack captures this, so the interpreter must stay at its address as
// long as Stack may call it.
TInterpreter::TInterpreter(TInterpreter *parent, TSignalManager *signalManager, const QString &ruleFile, const QString &outFile)
    : parent_(parent), signals_(signalManager), ruleFile_(ruleFile), outFile_(outFile)
{
    if (parent_)
        depth_ = parent_->depth_;
    else
        out_ = std::make_unique<TOutManager>(outFile);
    Stack.GarmAmp = [this](TGarmRef &r) { return signals_ ? signals_->GarmAmp(r) : 0.0; };
    // Only a plain file is a rule text (a device named by a rule would never end).
    QFile f(ruleFile);
    // The lines have to be set before Reset below, which puts the lexer at their start. When the
    // file cannot be opened the interpreter still exists, just without a text from it.
    if (!ruleFile.isEmpty() && QFileInfo(ruleFile).isFile() && f.open(QIODevice::ReadOnly))
        SetLines(RuleTextLines(f.readAll()));
    Reset();
}

TInterpreter::~TInterpreter() = default;

void TInterpreter::SetRuleText(const QStringList &lines)
{
    SetLines(lines);
    Reset();
}

TOutManager *TInterpreter::GetOutManager() const
{
    const TInterpreter *in = this;
    while (in->parent_)
        in = in->parent_;
    return in->out_.get();
}

// Brings everything a run changes back to its start: variables, lexer position, marks, output and
// stack. It also leaves the interpreter stopped and paused, so whoever wants a plain run must set
// StepMode and Paused after this call, as Execute and CollectVars do.
void TInterpreter::Reset()
{
    Vars.InitAll();
    ResetLexer();
    for (TMark &m : marks_)
        m = TMark();
    // Zero means that no mark is held for line starts. The marks were all freed just above, so the
    // number kept from the last run would point to a slot that another user may take.
    lineMark_ = 0;
    quickRuns_ = 0;
    Paused = true;
    StepMode = smStopped;
    Skipping = false;
    Restart = false;
    if (TOutManager *out = GetOutManager()) {
        out->Reset();
        // Each run of the outermost rule writes its output from a fresh line.
        if (!parent_)
            out->StartRun();
    }
    Stack.ClearAll();
    Vars.InitAll();
    // A nested rule has a verdict of its own, so starting it leaves the caller's as it was.
    if (parent_)
        Vars.AddVar(RuleVarName, TVar::MakeNumber(0, true));
    else
        SetBoolVar(RuleVarName, false);
}

// ---- variables ----

TVar *TInterpreter::FindVar(const QString &name) const
{
    for (const TInterpreter *in = this; in; in = in->parent_)
        if (TVar *v = in->Vars.FindVar(name))
            return v;
    return nullptr;
}

void TInterpreter::SetVar(const QString &name, std::unique_ptr<TVar> var)
{
    // A nested rule that assigns a name held by a caller changes the caller's variable. A name
    // found nowhere on the chain becomes a new variable of the own list.
    if (TVar *found = FindVar(name)) {
        found->Assign(*var);
        found->Defined = true;
        return;
    }
    var->Defined = true;
    Vars.AddVar(name, std::move(var));
}

void TInterpreter::SetNumVar(const QString &name, double value) { SetVar(name, TVar::MakeNumber(value)); }

void TInterpreter::SetBoolVar(const QString &name, bool value) { SetVar(name, TVar::MakeNumber(value ? 1 : 0)); }

void TInterpreter::SetGarmVar(const QString &name, const TGarmRef &ref) { SetVar(name, TVar::MakeGarm(ref)); }

double TInterpreter::GetNumVar(const QString &name) const
{
    TVar *v = FindVar(name);
    if (!v)
        return 0;
    if (v->Kind == vkGarm) {
        // The amplitude is asked for with a local copy, so whatever GarmAmp writes into its
        // argument does not reach the variable.
        TGarmRef r = v->Garm;
        return signals_ ? signals_->GarmAmp(r) : 0.0;
    }
    return v->Value;
}

bool TInterpreter::GetBoolVar(const QString &name) const
{
    const TVar *v = FindVar(name);
    // Tests the stored number alone. Unlike GetNumVar it does not look up an amplitude when the
    // variable holds a reference.
    return v && v->Value != 0;
}

// ---- marks ----

int TInterpreter::SetMark(int n)
{
    // Zero asks for the first free mark, and the search starts at 1, so slot 0 is never handed out
    // and 0 can serve as "no mark". When all are taken ENoMoreMarks is thrown and no mark changes.
    if (n == 0) {
        for (int i = 1; i <= MarkCount && n == 0; ++i)
            if (marks_[i].line < 0)
                n = i;
        if (n == 0)
            throw ENoMoreMarks();
    }
    marks_[n] = {LineIndex, Column, Ch};
    return n;
}

void TInterpreter::GotoMark(int n)
{
    if (n >= 1 && n <= MarkCount && marks_[n].line >= 0)
        MoveTo(marks_[n].line, marks_[n].column, marks_[n].ch);
}

void TInterpreter::FreeMark(int n)
{
    if (n >= 1 && n <= MarkCount)
        marks_[n] = TMark();
}

int TInterpreter::FreeMarks() const
{
    int n = 0;
    for (int i = 1; i <= MarkCount; ++i)
        n += marks_[i].line < 0;
    return n;
}

void TInterpreter::LineStarted()
{
    // The first line of a run takes a mark and keeps its number; later lines overwrite the same
    // mark. One slot is thus enough for line starts, and the others stay free for loops.
    if (lineMark_ == 0) {
        lineMark_ = SetMark(0);
        return;
    }
    // Read one by one: the lexer has just stored them one by one, and a read of two at once would
    // wait until both stores had reached the cache.
    TMark &m = marks_[lineMark_];
    m.line = LineIndex;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    m.column = Column;
    m.ch = Ch;
}

// The order of the tests matters. A stop set on this interpreter or a caller's is seen first, even
// inside skipped text; skipped lexemes otherwise never pause. QuietRun repeats the conditions
// under which this method does nothing, so a new effect here needs a matching test there.
void TInterpreter::DebugStep(bool newLine)
{
    for (const TInterpreter *in = this; in; in = in->parent_)
        if (in->Stopped) {
            ModalResult = mrClosed;
            throw ERuleAbort();
        }
    if (Skipping)
        return;
    // A plain run goes on at once.
    if (StepMode == smRunning && !Paused && ModalResult == mrNone)
        return;
    if ((StepMode == smStepLine && newLine) || StepMode == smStepLexeme || StepMode == smStopped)
        Paused = true;
    if (ModalResult != mrNone)
        throw ERuleAbort();
    // The debugger is called again until it clears Paused, asks for a restart or sets ModalResult.
    // The last two unwind the parser by ERuleAbort, which Execute catches; with no debugger a
    // pause could never end, so it aborts as well.
    while (Paused) {
        if (!Debugger)
            throw ERuleAbort();
        Debugger(*this);
        if (Restart) {
            Restart = false;
            // Reset is about to set StepMode to smStopped again, so the mode the user resumed with
            // is kept aside for Execute to restore.
            restartStepMode_ = StepMode;
            throw ERuleAbort();
        }
        if (ModalResult != mrNone)
            throw ERuleAbort();
    }
}

// ---- running ----

int TInterpreter::Execute(int mode)
{
    Mode = mode;
    ModalResult = mrNone;
    if (mode == rmEditor && !Debugger)
        return mrClosed;
    // Nested rules work with the same signal manager, so the cache is cleared by the outermost
    // rule alone; a nested one would throw away what its caller has already had computed.
    if (!parent_ && signals_)
        signals_->ClearCache();
    while (ModalResult == mrNone) {
        try {
            Reset();
            StepMode = Mode == rmRun ? smRunning : smStopped;
            Paused = Mode == rmEditor;
            if (restartStepMode_ >= 0) {
                // Restarted by a resume (Старт or a step after saving): the user's resume holds.
                StepMode = restartStepMode_;
                Paused = StepMode == smStopped;
                restartStepMode_ = -1;
            }
            NextLexeme();
            ParseStatements();
            // ParseStatements also stops at an else, an end-if or an end-while. At the top level
            // nothing has opened such a block, so anything but the end of the text is an error.
            if (Code != lxEnd)
                throw EUnknownEnd();
            if (Mode == rmRun) {
                ModalResult = GetBoolVar(RuleVarName) ? mrTrue : mrFalse;
                break;
            }
            if (OnRunEnd && !parent_)
                OnRunEnd(*this);
        } catch (const std::exception &e) {
            Mode = rmEditor;
            ShowError(e);
            if (!Debugger)
                ModalResult = mrClosed;
        }
        StepMode = smStopped;
        Paused = true;
    }
    if (!parent_ && signals_)
        signals_->ClearCache();
    return ModalResult;
}

namespace {

// The path whose components match the given relative ones ignoring letter case (an exact match
// wins), below base; empty when some component does not exist.
QString FindBelowNoCase(const QString &base, const QStringList &parts)
{
    QString path = base;
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        const QString exact = path + QLatin1Char('/') + part;
        // Takes one folder level at a time. With "rules" on disk and "RULES" wanted, the exact
        // test fails on a case-sensitive file system, the listing finds "rules", and the next part
        // is looked for inside it.
        if (QFileInfo::exists(exact)) {
            path = exact;
            continue;
        }
        QString found;
        for (const QString &entry : QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                found = entry;
                break;
            }
        if (found.isEmpty())
            return QString();
        path += QLatin1Char('/') + found;
    }
    return path;
}

}  // namespace

QString TInterpreter::ResolveNestedRule(const QString &fileName) const
{
    // Rules name nested rules as written for a program that ran from its own folder with the rule
    // folder in it: "RULES\SUB.RUL", "SUB.RUL", in any letter case and with either separator.
    const QString name = QString(fileName.trimmed()).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty())
        return fileName;
    if (QDir::isAbsolutePath(name))
        return QFileInfo(name).isFile() ? name : FindBelowNoCase(QStringLiteral("/"), name.mid(1).split(QLatin1Char('/')));
    const QString own = QFileInfo(QString(ruleFile_).replace(QLatin1Char('\\'), QLatin1Char('/'))).absolutePath();
    const QStringList parts = name.split(QLatin1Char('/'));
    // The first base that holds such a file wins. For the rule /p/rules/main.rul naming
    // "RULES\SUB.RUL", the current folder and /p/rules may hold nothing, but the third base is /p,
    // and there rules/sub.rul matches.
    for (const QString &base : {QDir::currentPath(), own, QFileInfo(own).absolutePath()}) {
        const QString found = FindBelowNoCase(base, parts);
        if (!found.isEmpty() && QFileInfo(found).isFile())
            return found;
    }
    return fileName;
}

bool TInterpreter::RunNestedRule(const QString &fileName)
{
    // The guard must stand before the nested interpreter is made, since its constructor copies
    // depth_. This is what ends a rule that runs itself: each level starts deeper, until
    // EStackOverflow.
    TDepth guard(*this, NestedRuleDepth);
    TInterpreter nested(this, signals_, ResolveNestedRule(fileName), outFile_);
    nested.Debugger = Debugger;
    nested.OnError = OnError;
    // Anything but mrTrue counts as false, so a nested rule that failed or was closed looks to the
    // caller like one with a false verdict, and the caller runs on.
    return nested.Execute(Mode) == mrTrue;
}

void TInterpreter::ShowError(const std::exception &e)
{
    // The start of the current lexeme is the better place to show; the reading position is used
    // when there is no lexeme yet. Both are recorded before the abort test, so an aborted run
    // leaves its position too, though it reports no message.
    ErrorLine = LexemeLine >= 0 ? LexemeLine : LineIndex;
    ErrorColumn = LexemeLine >= 0 ? LexemeColumn : Column;
    if (dynamic_cast<const ERuleAbort *>(&e))
        return;
    Message = QStringLiteral("Ошибка выполнения правила ") + NameOnly(ruleFile_) + QStringLiteral("! ") + RuleErrorMessage(e);
    if (OnError)
        OnError(*this, Message);
    else
        RuleLog(Message);
}

void TInterpreter::Write(const QString &text)
{
    if (TOutManager *out = GetOutManager())
        out->WriteText(text);
}

// Called with Code still on the function's name: it reads the bracket and then the first lexeme
// inside. ExpectRightSkobka tests the current lexeme instead, because the argument's parser has
// already read one past its end.
void TInterpreter::ExpectLeftSkobka()
{
    if (NextLexeme() != lxLeftParen)
        throw ELeftSkobkaExpected();
    NextLexeme();
}

void TInterpreter::ExpectRightSkobka()
{
    if (Code != lxRightParen)
        throw ERightSkobkaExpected();
    NextLexeme();
}

void TInterpreter::ParseStatements()
{
    TDepth guard(*this);
    for (;;) {
        // A statement is parsed before the end is tested. A branch with nothing in it passes,
        // since ParseStatement returns at once on a closing keyword, but a text whose first lexeme
        // is lxEnd raises EUnknownIdintifier.
        ParseStatement();
        if (Code == lxEnd || Code == lxElse || Code == lxEndWhile || Code == lxEndIf)
            return;
    }
}

void TInterpreter::ParseStatement()
{
    TDepth guard(*this);
    switch (Code) {
    case lxWord:
    case lxRule: DoAssign(); return;
    case lxIf: ParseIf(); return;
    case lxWhile: ParseWhile(); return;
    case lxWriteText:
        if (NextLexeme() != lxQuote)
            throw EKavichkaExpected();
        // The literal is taken from the characters after the quote, not from lexemes. Reading a
        // further lexeme before ReadQuoted would swallow part of the text.
        Write(ReadQuoted());
        NextLexeme();
        return;
    case lxWrite: {
        NextLexeme();
        ParseSum();
        // The field is exactly eight characters: a shorter text is filled with blanks on the right
        // and a longer one is cut, so columns of numbers line up.
        Write(FloatToShortText(8, Stack.PopNumber()).leftJustified(8, QLatin1Char(' '), true));
        return;
    }
    case lxNewLine:
        Write(QStringLiteral("\r\n"));
        NextLexeme();
        return;
    case lxElse:
    case lxEndIf:
    case lxEndWhile: return;
    default: throw EUnknownIdintifier();
    }
}

void TInterpreter::DoAssign()
{
    if (QuickAssign())
        return;
    TDepth guard(*this);
    TLexemeFacts *facts = KnownFacts();
    const std::uint64_t text = TextChanges();
    // The name has to be fetched now, because the next NextLexeme replaces Lexeme.
    const QString name = facts ? facts->Name : Lexeme.trimmed();
    if (NextLexeme() != lxColon || NextLexeme() != lxEquals)
        throw ESetExpected();
    NextLexeme();
    ParseSum();
    // The debugger may have given a new text meanwhile, and the facts went with the old one.
    if (text != TextChanges())
        facts = nullptr;
    // A lone reference is stored as a reference, not as its amplitude: X := 2Г1 keeps 2Г1, while X
    // := 2Г1 + 0 has been through ParseSum's arithmetic and stores a number.
    if (Stack.TopKind() == vkGarm) {
        SetGarmVar(name, Stack.PopGarm());
        return;
    }
    const double value = Stack.PopNumber();
    // As SetNumVar: the variable found (the own list's first, when the rule defined it, else the
    // callers') takes the value; else the own list gets it.
    TVar *own = OwnEntry(name, facts);
    if (!own || !own->Defined) {
        SetNumVar(name, value);
        return;
    }
    TVar number;
    number.Kind = vkNumber;
    number.Value = value;
    own->Assign(number);
    own->Defined = true;
}

bool TInterpreter::QuietRun()
{
    // Worked out at first use and then kept; negative means not known yet. Inside the base
    // constructor typeid would name TInterpreter even for a derived object, so it could not be
    // settled there.
    if (plainClass_ < 0)
        plainClass_ = typeid(*this) == typeid(TInterpreter);
    // True when stepping through the lexemes one by one would have no visible effect: nobody
    // pauses, skips, stops or watches the stack. A derived class is excluded, as it may want to
    // see the single steps.
    if (!plainClass_ || Skipping || StepMode != smRunning || Paused || ModalResult != mrNone || Stack.OnChange)
        return false;
    for (const TInterpreter *in = this; in; in = in->parent_)
        if (in->Stopped)
            return false;
    return true;
}

const TInterpreter::TQuick *TInterpreter::FindQuick(TReadLexeme &head, int &field, const TQuick &kind)
{
    // The programs hold pointers to read lexemes and their facts, which belong to one text. They
    // are dropped as soon as the text has changed, before any of them is looked at.
    if (quickText_ != TextChanges()) {
        quick_.clear();
        quickText_ = TextChanges();
    }
    // One whose lexemes are not all known yet is tried again a few times, then left to the usual
    // run for good.
    constexpr int never = -4;
    // The field holds three things: above zero, the program's index plus one; from 0 down to -3,
    // the failed tries so far; -4, no more tries. Starting at 0, four results of "not known yet"
    // lead through -1, -2 and -3 to -4, while a result of -1 goes to -4 at once.
    if (field <= 0) {
        if (field <= never)
            return nullptr;
        const int made = MakeQuick(head, kind);
        if (made <= 0) {
            field = made < 0 ? never : field - 1;
            return nullptr;
        }
        field = made;
    }
    const TQuick &q = quick_[std::size_t(field - 1)];
    // The same lexeme can be the start of skips with different ends, but the field holds one
    // program. One made for another purpose is refused and the usual run does the work.
    if (q.condition != kind.condition || q.opening != kind.opening || q.closing != kind.closing ||
        q.stopAtElse != kind.stopAtElse)
        return nullptr;
    // The usual run would overflow the parser's nesting or need a new line mark.
    if (depth_ + q.depth > MaxDepth || ((!q.lined.empty() || !q.last->StartedLines.empty()) && lineMark_ == 0))
        return nullptr;
    return &q;
}

// Evaluates the postfix program with values as its stack. For B - 2 * C with B = 10 and C = 3 it
// goes 10; 10 2; 10 2 3; 10 6; 4. Until TickQuietly it has moved neither the lexer nor Stack, so
// on a false return the caller can start the usual parse from the same lexeme.
bool TInterpreter::RunQuick(const TQuick &q, double *values)
{
    int n = 0;
    for (const TQuick::TOp &op : q.ops) {
        switch (op.code) {
        case TQuick::opNumber: values[n++] = op.number; break;
        case TQuick::opVar: {
            // An undefined name, a reference or a value of no kind (which a condition refuses) is
            // the usual run's.
            const TVar *v = OwnEntry(op.facts->Name, op.facts);
            if (!v || !v->Defined || v->Kind != vkNumber)
                return false;
            values[n++] = v->Value;
            break;
        }
        case TQuick::opNeg: values[n - 1] = -values[n - 1]; break;
        default: {
            const double b = values[--n], a = values[n - 1];
            switch (op.code) {
            case TQuick::opAdd: values[n - 1] = a + b; break;
            case TQuick::opSub: values[n - 1] = a - b; break;
            case TQuick::opMul: values[n - 1] = a * b; break;
            default:
                if (b == 0)
                    return false;  // the usual run reports it where it is met
                values[n - 1] = a / b;
            }
        }
        }
    }
    return TickQuietly(q.lexemes);
}

void TInterpreter::PassQuick(const TQuick &q)
{
    // The lexer goes where the usual run leaves it, beginning the lines on the way.
    for (TReadLexeme *e : q.lined)
        ApplyReplay(*e);
    ApplyReplay(*q.last);
}

bool TInterpreter::QuickAssign()
{
    TReadLexeme *head = StandingEntry();
    if (!head || !QuietRun())
        return false;
    TLexemeFacts *facts = KnownFacts();
    static const TQuick assignment;
    const TQuick *q = FindQuick(*head, facts->Quick, assignment);
    if (!q)
        return false;
    double values[QuickValues];
    // Serves a variable the own list already has and has defined. The first assignment of a name
    // takes the usual way, which may have to find it in a caller's list or create it.
    TVar *own = OwnEntry(facts->Name, facts);
    if (!own || !own->Defined || !RunQuick(*q, values))
        return false;
    // From here on there is no way back to the usual parse, as the lexer has moved. All that can
    // fail must come before this call.
    PassQuick(*q);
    // (A number kept for this, so that the copy reads no fields just stored one by one.)
    quickNumber_.Value = values[0];
    own->Assign(quickNumber_);
    own->Defined = true;
    ++quickRuns_;
    return true;
}

bool TInterpreter::QuickCondition()
{
    TReadLexeme *head = StandingEntry();
    if (!head || !QuietRun())
        return false;
    // A pattern for FindQuick with nothing but the condition flag set; its ops stay empty and are
    // never run.
    static const TQuick condition = [] {
        TQuick q;
        q.condition = true;
        return q;
    }();
    const TQuick *q = FindQuick(*head, KnownFacts()->QuickTest, condition);
    double values[QuickValues];
    if (!q || !RunQuick(*q, values))
        return false;
    bool result = values[0] != 0;
    // This has to give the same answers as the end of ParseRelation, including the tolerance; a
    // change to one comparison must be made in both places.
    if (q->first != lxNone) {
        // As ParseRelation compares.
        const double l = values[0], r = values[1];
        const TLexCode first = q->first, second = q->second;
        const bool differ = std::fabs(l - r) > 0.00001;
        if (first == lxLess)
            result = second == lxEquals ? l <= r : second == lxGreater ? differ : l < r;
        else if (first == lxGreater)
            result = second == lxEquals ? l >= r : second == lxLess ? differ : l > r;
        else
            result = second == lxLess ? l <= r : second == lxGreater ? l >= r : std::fabs(l - r) < 0.00001;
    }
    PassQuick(*q);
    Stack.PushNumber(result ? 1.0 : 0.0);
    ++quickRuns_;
    return true;
}

bool TInterpreter::QuickSkip(TLexCode opening, TLexCode closing, bool stopAtElse)
{
    TReadLexeme *head = StandingEntry();
    if (!head || !QuietRun())
        return false;
    TQuick kind;
    kind.opening = opening;
    kind.closing = closing;
    kind.stopAtElse = stopAtElse;
    const TQuick *q = FindQuick(*head, KnownFacts()->QuickSkip, kind);
    // (Skipped lexemes step the debugger not at all.)
    if (!q || !TickQuietly(q->lexemes))
        return false;
    // When the head itself is the closing lexeme nothing was passed, last is the head, and the
    // lexer already stands there.
    if (q->lexemes > 0)
        PassQuick(*q);
    ++quickRuns_;
    return true;
}

// Builds a program for the text that starts at head and returns its index plus one, 0 when some
// lexeme or its facts are not known yet, or -1 when the form cannot be done this way. It computes
// nothing: the variables' values are fetched by RunQuick at each use.
int TInterpreter::MakeQuick(TReadLexeme &head, const TQuick &kind)
{
    // Follows the lexemes as the usual run would read them, with its nesting.
    struct TMaker {
        TQuick q;
        TReadLexeme *e = nullptr;
        int result = 1;  // 1 so far so good, 0 not known yet, -1 none
        int values = 0;

        bool Fail(int why)
        {
            // The first reason is the one that counts; callers further up the chain fail again
            // while unwinding.
            if (result == 1)
                result = why;
            return false;
        }
        bool Advance()
        {
            if (!e->Next)
                return Fail(0);
            e = e->Next;
            if (!e->StartedLines.empty())
                q.lined.push_back(e);
            // A program covers at most 256 lexemes. A longer text is refused for good, not tried
            // again.
            return ++q.lexemes <= 256 || Fail(-1);
        }
        bool Is(TLexCode code) { return e->Code == code || Fail(-1); }
        // The depths mirror the TDepth guards of the usual parse, so that FindQuick can foresee an
        // overflow. An assignment of a single name gives 1 for DoAssign, then sum 2, term 3,
        // signed 4, factor 5, operand 6 and probe 7. Adding or removing a guard there needs the
        // same change here.
        void Depth(int d) { q.depth = std::max(q.depth, d); }
        void Emit(std::uint8_t code, double number = 0, TLexemeFacts *facts = nullptr)
        {
            q.ops.push_back({code, number, facts});
            // Tracks how many values lie on the stack at once and keeps the maximum. An operand
            // adds one, a binary operation turns two into one, and a negation changes nothing. B -
            // 2 * C needs 3, which is checked against QuickValues at the end.
            if (code == TQuick::opNumber || code == TQuick::opVar)
                q.values = std::max(q.values, ++values);
            else if (code != TQuick::opNeg)
                --values;
        }
        // ParseOr, ParseAnd, ParseNot and ParseRelation on a comparison of sums (or one sum).
        bool Condition()
        {
            Depth(4);
            switch (e->Code) {
            case lxNot: case lxLeftParen: case lxFalse: case lxTrue: case lxPresent: case lxAbsent: case lxRun:
            case lxThen:
                return Fail(-1);
            default: break;
            }
            if (!Sum(5))
                return false;
            const TLexCode first = e->Code;
            if (first == lxLess || first == lxGreater || first == lxEquals) {
                q.first = first;
                if (!Advance())
                    return false;
                const TLexCode c = e->Code;
                if ((first == lxLess && (c == lxEquals || c == lxGreater)) ||
                    (first == lxGreater && (c == lxEquals || c == lxLess)) ||
                    (first == lxEquals && (c == lxLess || c == lxGreater))) {
                    q.second = c;
                    if (!Advance())
                        return false;
                }
                if (!Sum(5))
                    return false;
            }
            // The program stands in for the whole of ParseOr, so a condition that goes on with
            // another part must be refused; its first relation alone would be taken for the
            // result.
            return (e->Code != lxAnd && e->Code != lxOr) || Fail(-1);
        }
        bool Sum(int d)
        {
            Depth(d);
            if (!Term(d + 1))
                return false;
            while (e->Code == lxPlus || e->Code == lxMinus) {
                const std::uint8_t op = e->Code == lxPlus ? TQuick::opAdd : TQuick::opSub;
                if (!Advance() || !Term(d + 1))
                    return false;
                Emit(op);
            }
            return true;
        }
        bool Term(int d)
        {
            Depth(d);
            if (!Signed(d + 1))
                return false;
            while (e->Code == lxTimes || e->Code == lxDivide) {
                const std::uint8_t op = e->Code == lxTimes ? TQuick::opMul : TQuick::opDiv;
                if (!Advance() || !Signed(d + 1))
                    return false;
                Emit(op);
            }
            return true;
        }
        bool Signed(int d)
        {
            Depth(d);
            const TLexCode sign = e->Code;
            if ((sign == lxPlus || sign == lxMinus) && !Advance())
                return false;
            if (!Factor(d + 1))
                return false;
            if (sign == lxMinus)
                Emit(TQuick::opNeg);
            return true;
        }
        bool Factor(int d)
        {
            Depth(d);
            if (e->Code == lxWord || e->Code == lxRule)
                return Operand(d + 1);
            if (!Is(lxLeftParen) || !Advance() || !Sum(d + 1))
                return false;
            return Is(lxRightParen) && Advance();
        }
        bool Operand(int d)
        {
            Depth(d);
            TLexemeFacts &f = e->Facts;
            // The facts are filled in when the usual run meets the lexeme as an operand. It is
            // worth coming back later, hence 0 and not -1.
            if (!f.Known)
                return Fail(0);
            if (f.GarmKind >= 0)
                return Fail(-1);
            Depth(d + 1);  // the reference's probe
            if (f.IsNumber)
                Emit(TQuick::opNumber, f.Number);
            else
                Emit(TQuick::opVar, 0, &f);
            if (!Advance())
                return false;
            // A multiplier before a kind name.
            return !IsGarmKindCode(e->Code) || Fail(-1);
        }
        // SkipTo's walk.
        bool Skip()
        {
            int count = 0;
            while (e->Code != lxEnd) {
                if (e->Code == q.closing) {
                    if (count == 0)
                        return true;
                    --count;
                } else if (e->Code == lxElse && q.stopAtElse && count == 0) {
                    return true;
                } else if (e->Code == q.opening) {
                    ++count;
                } else if (e->Code == lxQuote) {
                    return Fail(-1);  // a literal is read from the characters
                }
                if (!Advance())
                    return false;
            }
            // The end of the text counts as a finished skip, as in SkipTo; the missing keyword is
            // reported by the caller, which looks at Code.
            return true;
        }
    } maker;
    maker.q.condition = kind.condition;
    maker.q.opening = kind.opening;
    maker.q.closing = kind.closing;
    maker.q.stopAtElse = kind.stopAtElse;
    maker.e = &head;
    maker.Depth(1);
    const bool made = kind.closing != lxNone ? maker.Skip()
                      : kind.condition   ? maker.Condition()
                                         : maker.Advance() && maker.Is(lxColon) && maker.Advance() && maker.Is(lxEquals) &&
                                             maker.Advance() && maker.Sum(2);
    if (!made)
        return maker.result == 1 ? -1 : maker.result;
    TQuick &q = maker.q;
    q.last = maker.e;
    if (!q.last->Positioned || q.values > QuickValues)
        return -1;
    // PassQuick replays last separately, after the lexemes in lined. Left in both, it would begin
    // its lines twice.
    if (!q.lined.empty() && q.lined.back() == q.last)
        q.lined.pop_back();
    // Growing the vector moves the programs, which is why the lexemes remember an index and not a
    // pointer. A pointer from FindQuick is good until the next program is made.
    quick_.push_back(std::move(q));
    return int(quick_.size());
}

[[gnu::always_inline]] inline TVar *TInterpreter::OwnEntry(const QString &name, TLexemeFacts *facts)
{
    if (!facts)
        return Vars.FirstOf(name);
    // The variable found for a lexeme is reused until the list's change count moves on. Whatever
    // adds, removes or moves variables in Vars must advance that count, or a stale pointer would
    // be used. A null result is remembered in the same way.
    if (facts->VarChanges != Vars.Changes()) {
        facts->Var = Vars.FirstOf(name);
        facts->VarChanges = Vars.Changes();
    }
    return facts->Var;
}

void TInterpreter::SkipTo(TLexCode opening, TLexCode closing, bool stopAtElse)
{
    if (QuickSkip(opening, closing, stopAtElse))
        return;
    // Looks at the current lexeme first, then reads on: keywords inside literals do not count.
    struct TSkipping {
        // The destructor clears the flag when NextLexeme throws as well; left set, it would keep
        // DebugStep from pausing in the next run.
        bool &flag;
        explicit TSkipping(bool &f) : flag(f) { flag = true; }
        ~TSkipping() { flag = false; }
    } skipping(Skipping);
    // Counts the blocks opened on the way. In the skipped part "if b then x end-if else y" the
    // inner opening makes it 1, the inner end-if brings it back to 0, and so the else that follows
    // is the one belonging to the outer if. Code is left on the lexeme that ended the skip, unread
    // by the caller.
    int count = 0;
    while (Code != lxEnd) {
        if (Code == closing) {
            if (count == 0)
                return;
            --count;
        } else if (Code == lxElse && stopAtElse && count == 0) {
            return;
        } else if (Code == opening) {
            ++count;
        } else if (Code == lxQuote) {
            ReadQuoted();
        }
        NextLexeme();
    }
}

void TInterpreter::ParseIf()
{
    TDepth guard(*this);
    NextLexeme();
    ParseOr();
    const bool condition = Stack.PopTruth();
    if (Code != lxThen)
        throw EToExpected();
    if (condition) {
        NextLexeme();
        ParseStatements();
        if (Code == lxElse) {
            NextLexeme();
            // The else branch is passed over without being run. Its end is sought with stopAtElse
            // false, so another else at this level does not end the skip.
            SkipTo(lxIf, lxEndIf, false);
            if (Code != lxEndIf)
                throw EEndIfExpected();
            NextLexeme();
        } else if (Code == lxEndIf) {
            NextLexeme();
        } else {
            throw EElseExpected();
        }
        return;
    }
    SkipTo(lxIf, lxEndIf, true);
    if (Code == lxEnd)
        throw EElseExpected();
    if (Code == lxElse) {
        NextLexeme();
        ParseStatements();
        if (Code != lxEndIf)
            throw EEndIfExpected();
    }
    // Steps over the end-if, whether it came after an else branch or the skip of a false condition
    // landed on it directly.
    NextLexeme();
}

void TInterpreter::ParseWhile()
{
    TDepth guard(*this);
    // The loop reads its text again on every pass: its lexemes are kept from the first.
    const TKeepReadLexemes keep(*this);
    // Set while Code is the while keyword, so the mark stands just behind it. After GotoMark the
    // next NextLexeme reads the first lexeme of the condition again.
    const int mark = SetMark(0);
    // The loop's mark is freed when the loop ends, so loops entered again and again never run
    // out of marks.
    struct TMarkHold {
        TInterpreter &in;
        int mark;
        ~TMarkHold() { in.FreeMark(mark); }
    } hold{*this, mark};
    for (;;) {
        NextLexeme();
        ParseOr();
        if (!Stack.PopTruth())
            break;
        ParseStatements();
        if (Code != lxEndWhile)
            throw EElseExpected();
        GotoMark(mark);
    }
    // The condition was false and Code is on the body's first lexeme. Loops inside the body are
    // counted, so the skip ends at this loop's own end-while.
    SkipTo(lxWhile, lxEndWhile, false);
    if (Code != lxEndWhile)
        throw EEndIfExpected();
    NextLexeme();
}

void TInterpreter::ParseOr()
{
    if (QuickCondition())
        return;
    TDepth guard(*this);
    ParseAnd();
    while (Code == lxOr) {
        NextLexeme();
        ParseAnd();
        // Both sides are parsed before they are joined, since parsing is the way past them in the
        // text. There is no short cut: a nested rule on the right is run even when the left side
        // is already true. ParseAnd does the same.
        const bool b = Stack.PopTruth(), a = Stack.PopTruth();
        Stack.PushNumber(a || b ? 1.0 : 0.0);
    }
}

void TInterpreter::ParseAnd()
{
    TDepth guard(*this);
    ParseNot();
    while (Code == lxAnd) {
        NextLexeme();
        ParseNot();
        const bool b = Stack.PopTruth(), a = Stack.PopTruth();
        Stack.PushNumber(a && b ? 1.0 : 0.0);
    }
}

void TInterpreter::ParseNot()
{
    TDepth guard(*this);
    while (Code == lxNot) {
        NextLexeme();
        ParseRelation();
        Stack.PushNumber(!Stack.PopTruth() ? 1.0 : 0.0);
    }
    ParseRelation();
}

void TInterpreter::ParseRelation()
{
    TDepth guard(*this);
    switch (Code) {
    // A bracket at the start of a relation opens a whole condition, not a sum, and the method
    // returns right behind the closing bracket without looking for a comparison.
    case lxLeftParen:
        NextLexeme();
        ParseOr();
        ExpectRightSkobka();
        return;
    case lxFalse:
    case lxTrue:
        Stack.PushNumber(Code == lxTrue ? 1.0 : 0.0);
        NextLexeme();
        return;
    case lxPresent:
    case lxAbsent: {
        const bool absent = Code == lxAbsent;
        NextLexeme();
        ParseSum();
        // Without a signal manager nothing is present, so lxPresent gives 0 and lxAbsent gives 1.
        const bool present = signals_ && signals_->GarmPresent(Stack.PopNumber());
        Stack.PushNumber((absent ? !present : present) ? 1.0 : 0.0);
        return;
    }
    case lxRun: {
        NextLexeme();
        const QString file = ReadQuoted();
        const bool verdict = RunNestedRule(file);
        Stack.PushNumber(verdict ? 1.0 : 0.0);
        NextLexeme();
        return;
    }
    case lxThen: return;
    default: break;
    }
    ParseSum();
    if (Code != lxLess && Code != lxGreater && Code != lxEquals)
        return;
    const TLexCode first = Code;
    TLexCode second = lxNone;
    NextLexeme();
    // The two signs may come in either order: "=<" means the same as "<=", and "><" the same as
    // "<>". They are separate lexemes, so blanks between them do not matter to this test.
    if ((first == lxLess && (Code == lxEquals || Code == lxGreater)) ||
        (first == lxGreater && (Code == lxEquals || Code == lxLess)) ||
        (first == lxEquals && (Code == lxLess || Code == lxGreater))) {
        second = Code;
        NextLexeme();
    }
    ParseSum();
    const double r = Stack.PopNumber(), l = Stack.PopNumber();
    bool result = false;
    // Equality and inequality allow for 0.00001, the other comparisons are exact. With l = 1 and r
    // = 1.000005, "=" is true and "<>" is false, yet "<" is true as well.
    const bool differ = std::fabs(l - r) > 0.00001;
    if (first == lxLess)
        result = second == lxEquals ? l <= r : second == lxGreater ? differ : l < r;
    else if (first == lxGreater)
        result = second == lxEquals ? l >= r : second == lxLess ? differ : l > r;
    else
        result = second == lxLess ? l <= r : second == lxGreater ? l >= r : std::fabs(l - r) < 0.00001;
    Stack.PushNumber(result ? 1.0 : 0.0);
}

// Works from the left, so 10 - 3 - 2 is 5. Without a plus or minus the loop is not entered and the
// operand stays on the stack as it is, a reference included; DoAssign relies on that.
void TInterpreter::ParseSum()
{
    TDepth guard(*this);
    ParseTerm();
    while (Code == lxPlus || Code == lxMinus) {
        const bool plus = Code == lxPlus;
        NextLexeme();
        ParseTerm();
        const double b = Stack.PopNumber(), a = Stack.PopNumber();
        Stack.PushNumber(plus ? a + b : a - b);
    }
}

[[gnu::always_inline]] inline void TInterpreter::ParseTerm()
{
    TDepth guard(*this);
    ParseSigned();
    while (Code == lxTimes || Code == lxDivide) {
        const bool times = Code == lxTimes;
        NextLexeme();
        ParseSigned();
        const double b = Stack.PopNumber(), a = Stack.PopNumber();
        if (!times && b == 0)
            throw EZeroDivide();
        Stack.PushNumber(times ? a * b : a / b);
    }
}

// The signed factor and the factor are parsed inline in the term (their nesting counts as ever):
// every operand of an expression passes through them.
[[gnu::always_inline]] inline void TInterpreter::ParseSigned()
{
    TDepth guard(*this);
    const TLexCode sign = Code;
    if (sign == lxPlus || sign == lxMinus)
        NextLexeme();
    ParseFactor();
    if (sign == lxMinus)
        Stack.PushNumber(-Stack.PopNumber());
}

// Lets a plain number stand where a reference is expected: А(50) becomes a reference of kind
// gkConstFreq with Freq 50 in the spectrum. An argument that is a reference, or a variable holding
// one, is passed on unchanged.
TGarmRef TInterpreter::EvalGarmArg()
{
    TDepth guard(*this);
    ParseOperand();
    if (Stack.TopKind() == vkGarm)
        return Stack.PopGarm();
    TGarmRef r = DefaultRef();
    r.GarmKind = gkConstFreq;
    r.Freq = Stack.PopNumber();
    return r;
}

[[gnu::always_inline]] inline void TInterpreter::ParseFactor()
{
    TDepth guard(*this);
    const TLexCode code = Code;
    if (code == lxWord || code == lxRule)
        ParseOperand();
    else
        ParseOtherFactor(code);
}

void TInterpreter::ParseOtherFactor(TLexCode code)
{
    if (IsOneArgFunction(code)) {
        ExpectLeftSkobka();
        ParseSum();
        ExpectRightSkobka();
        Stack.PushNumber(Function(code, Stack.PopNumber()));
        return;
    }
    switch (code) {
    case lxMax:
    case lxMin: {
        ExpectLeftSkobka();
        ParseSum();
        double best = Stack.PopNumber();
        while (Code == lxComma) {
            NextLexeme();
            ParseSum();
            const double v = Stack.PopNumber();
            // Takes any number of arguments, from one up. Each is popped before the next is
            // parsed, so the stack does not grow with their count.
            best = code == lxMax ? std::max(best, v) : std::min(best, v);
        }
        ExpectRightSkobka();
        Stack.PushNumber(best);
        return;
    }
    case lxLeftParen:
        NextLexeme();
        ParseSum();
        ExpectRightSkobka();
        return;
    case lxFalse:
    case lxTrue:
        Stack.PushNumber(code == lxTrue ? 1.0 : 0.0);
        NextLexeme();
        return;
    case lxFreqOf:
    case lxAmpOf:
    case lxPhaseOf: {
        ExpectLeftSkobka();
        TGarmRef r = EvalGarmArg();
        ExpectRightSkobka();
        // А(2Г1:СПС(2П)) keeps the signal named inside the brackets, and А(X) that of X.
        ParseSignalSpec(r, true);
        double v = 0;
        if (signals_)
            v = code == lxFreqOf ? signals_->GarmFreq(r) : code == lxAmpOf ? signals_->GarmAmp(r) : signals_->GarmPhase(r);
        Stack.PushNumber(v);
        return;
    }
    case lxBandPower:
    case lxSideBands:
    case lxLeftSideBand:
    case lxRightSideBand: {
        ExpectLeftSkobka();
        TGarmRef a = EvalGarmArg();
        if (Code != lxComma)
            throw EZptExpected();
        NextLexeme();
        TGarmRef b = EvalGarmArg();
        ExpectRightSkobka();
        TGarmRef s = DefaultRef();
        s.Tip = 0;
        ParseSignalSpec(s);
        // The signal part behind the bracket serves the arguments: what an argument does not say
        // about its signal is filled in from s, and what it does say stays.
        FillMissingSpec(s, a);
        double v = 0;
        if (code == lxBandPower) {
            FillMissingSpec(s, b);
            if (signals_) {
                // The band's signal is the one the signal part names, with what the first
                // argument gives where it names nothing.
                FillMissingSpec(a, s);
                v = signals_->BandPower(s, a, b);
            }
        } else if (signals_) {
            v = code == lxSideBands ? signals_->SideBands(a, b)
                : code == lxLeftSideBand ? signals_->LeftSideBand(a, b) : signals_->RightSideBand(a, b);
        }
        Stack.PushNumber(v);
        return;
    }
    case lxSkz: {
        // This function has no bracketed argument; its signal part follows the name directly.
        TGarmRef r = DefaultRef();
        NextLexeme();
        ParseSignalSpec(r);
        Stack.PushNumber(signals_ ? signals_->Skz(r) : 0.0);
        return;
    }
    default:
        if (IsGarmKindCode(code))
            ParseOperand();
        return;
    }
}

[[gnu::always_inline]] inline void TInterpreter::ParseOperand()
{
    TDepth guard(*this);
    TLexemeFacts *facts = KnownFacts();
    if (!facts || facts->GarmKind >= 0) {
        ParseOperandText(facts);
        return;
    }
    // A replayed number or name: what its text is was worked out before. The reference's parse
    // would have gone one level deeper before it gave up.
    { TDepth probe(*this); }
    if (facts->IsNumber)
        Stack.PushNumber(facts->Number);
    else
        PushNamed(facts->Name, facts);
    NextLexeme();
    if (IsGarmKindCode(Code))
        ReadMultiplied();
}

void TInterpreter::ParseOperandText(TLexemeFacts *facts)
{
    TGarmRef ref;
    if (!facts || facts->GarmKind >= 0) {
        // On success ParseGarmRef has already read past the reference and its signal part, so no
        // NextLexeme follows. The reference is parsed from Lexeme even when its facts are known,
        // because ReadMultiplied may have put a new multiplier in front of the same lexeme.
        if (ParseGarmRef(Lexeme, ref)) {
            Stack.PushGarm(ref);
            return;
        }
    } else {
        TDepth probe(*this);
    }
    double number = 0;
    const bool isNumber = facts ? facts->IsNumber : ParseRuleNumber(Lexeme, number);
    if (isNumber)
        Stack.PushNumber(facts ? facts->Number : number);
    else
        PushNamed(facts ? facts->Name : Lexeme.trimmed(), facts);
    NextLexeme();
    if (IsGarmKindCode(Code))
        ReadMultiplied();
}

[[gnu::always_inline]] inline void TInterpreter::PushNamed(const QString &name, TLexemeFacts *facts)
{
    // The own list's variable, when the rule defined it; else a predefined name; else 0.
    if (TVar *v = OwnEntry(name, facts); v && v->Defined) {
        Stack.PushCopy(*v);
    } else if (std::unique_ptr<TVar> p = signals_ ? signals_->FindPredefVar(name) : nullptr) {
        Stack.PushCopy(*p);
    } else {
        TVar undefined;
        undefined.Kind = vkNumber;
        undefined.Garm.GarmKind = gkConstFreq;
        Stack.PushCopy(undefined);
    }
}

void TInterpreter::ReadMultiplied()
{
    // A number standing before a kind name is its multiplier: N Г with N = 2 reads as 2Г.
    const double mult = Stack.PopNumber();
    // The number is written into the lexeme itself, rounded to a whole one: 2.6 before "Г1" makes
    // "3Г1", which ParseGarmRef then splits into Mult 3 and Shaft 1. Code still holds the kind and
    // needs no change.
    Lexeme = QString::number(std::nearbyint(mult), 'f', 0) + Lexeme;
    ParseSum();
}

// Returns null when the lexeme has no stored facts, and callers then work from Lexeme. What is
// kept here depends on the text alone, never on a variable's value, so it holds for every pass of
// a loop.
[[gnu::always_inline]] inline TRuleLexer::TLexemeFacts *TInterpreter::KnownFacts()
{
    // What the text of a lexeme read before says of it was worked out when it was first met.
    TLexemeFacts *facts = CurrentFacts();
    if (facts && !facts->Known) {
        facts->GarmKind = GarmKindOfText(Lexeme);
        facts->IsNumber = ParseRuleNumber(Lexeme, facts->Number);
        facts->Name = KeptText(Lexeme.trimmed());
        facts->Known = true;
    }
    return facts;
}

int TInterpreter::GarmKindOfText(const QString &text)
{
    // Strips digits and points from both ends and looks up what is left: "2Г1" leaves "Г". A plain
    // number such as "1.5" leaves nothing and gives -1, as does a name whose middle is no kind.
    const QString t = text.trimmed();
    qsizetype b = 0, e = t.size();
    while (b < e && IsDigitOrPoint(t[b]))
        ++b;
    while (e > b && IsDigitOrPoint(t[e - 1]))
        --e;
    const QString middle = t.mid(b, e - b);
    return middle.isEmpty() ? -1 : GarmKindOfCode(KeywordCode(middle));
}

bool TInterpreter::ParseGarmRef(const QString &text, TGarmRef &ref)
{
    TDepth guard(*this);
    const QString t = text.trimmed();
    qsizetype b = 0, e = t.size();
    while (b < e && IsDigitOrPoint(t[b]))
        ++b;
    while (e > b && IsDigitOrPoint(t[e - 1]))
        --e;
    const QString middle = t.mid(b, e - b);
    // Up to the NextLexeme below nothing has been read, so a false return lets the caller try the
    // same lexeme as a number or a name.
    if (middle.isEmpty())
        return false;
    const int kind = GarmKindOfCode(KeywordCode(middle));
    if (kind < 0)
        return false;
    ref = DefaultRef();
    ref.GarmKind = kind;
    double v = 0;
    if (b > 0 && ParseRuleNumber(t.left(b), v))
        ref.Mult = v;
    if (e < t.size() && ParseRuleNumber(t.mid(e), v))
        ref.Shaft = int(std::clamp(v, -1e9, 1e9));  // a huge number names no shaft, and converts safely
    NextLexeme();
    // Without a colon this sets the type back to 0, so the spectrum put in by DefaultRef does not
    // survive; 0 leaves the place open for FillMissingSpec.
    ParseSignalSpec(ref);
    return true;
}

void TInterpreter::ParseSignalSpec(TGarmRef &ref, bool keepWithoutColon)
{
    TDepth guard(*this);
    if (Code != lxColon && keepWithoutColon)
        return;
    // Zero means "not given" in all four fields. They are cleared before the colon is tested, so a
    // reference without a signal part ends with none of them set unless keepWithoutColon is true.
    ref.Point = ref.Napr = ref.Tip = ref.EdIzm = 0;
    if (Code != lxColon)
        return;
    NextLexeme();
    if (SignalOfCode(Code, ref.Tip, ref.EdIzm)) {
        ExpectLeftSkobka();
        ParsePointDir(ref);
        ExpectRightSkobka();
    } else {
        // The short form names a point and direction but no signal, as in ":2П"; type and units
        // stay 0.
        ParsePointDir(ref);
    }
}

void TInterpreter::ParsePointDir(TGarmRef &ref)
{
    TDepth guard(*this);
    if (Code != lxWord)
        throw EPointExpected();
    qsizetype i = 0;
    while (i < Lexeme.size() && Lexeme[i] >= u'0' && Lexeme[i] <= u'9')
        ++i;
    bool ok = false;
    // "2П" gives point 2 and direction 2, "12О" point 12 and direction 3, and "П" alone point 1
    // and direction 2. Any other letter, or none, gives direction 1. Digits too long for an int
    // give point 0.
    const int point = i > 0 ? Lexeme.left(i).toInt(&ok) : 1;
    ref.Point = i > 0 && !ok ? 0 : point;
    const QChar next = i < Lexeme.size() ? Lexeme[i] : QChar();
    ref.Napr = next == u'П' ? 2 : next == u'О' ? 3 : 1;
    NextLexeme();
}

// ---- the collector ----

bool TInterpreter::CollectVars(TVarList *list)
{
    if (!list)
        return false;
    try {
        Reset();
        ModalResult = mrNone;  // a run before does not end the walk
        // Reset has just left the interpreter stopped and paused. Without these two settings the
        // first lexeme would call the debugger, or abort the walk when there is none.
        StepMode = smRunning;
        Paused = false;
        NextLexeme();
        while (Code != lxEnd) {
            TDepth guard(*this);
            CollectStatement(*list);
        }
        if (!parent_ && signals_)
            signals_->ClearCache();
        return true;
    } catch (const std::exception &e) {
        ShowError(e);
        if (!parent_ && signals_)
            signals_->ClearCache();
        return false;
    }
}

void TInterpreter::CollectStatement(TVarList &list)
{
    // Every case reads at least one lexeme. The loop in CollectVars runs until lxEnd and would
    // hang on a case that read none. Keywords without a case of their own are stepped over, so
    // both branches of an if are visited.
    switch (Code) {
    case lxWord:
    case lxRule: {
        const QString name = Lexeme.trimmed();
        const bool isRule = Code == lxRule;
        if (NextLexeme() != lxColon || NextLexeme() != lxEquals)
            return;
        NextLexeme();
        CollectExpression(list);
        // The verdict is no variable of the list. The other targets are added after their right
        // side has been walked, so the names used there come first.
        if (!isRule)
            list.AddVar(name, TVar::MakeNumber(0, true));
        return;
    }
    case lxIf:
        NextLexeme();
        CollectCondition(list);
        return;
    case lxWriteText:
        if (NextLexeme() == lxQuote) {
            ReadQuoted();
            NextLexeme();
        }
        return;
    case lxWrite:
        NextLexeme();
        CollectExpression(list);
        return;
    default: NextLexeme(); return;
    }
}

void TInterpreter::CollectExpression(TVarList &list)
{
    // Nothing is calculated here, so the four operators need no precedence and one flat loop reads
    // them all.
    CollectTerm(list);
    while (Code == lxPlus || Code == lxMinus || Code == lxTimes || Code == lxDivide) {
        NextLexeme();
        CollectTerm(list);
    }
}

void TInterpreter::CollectTerm(TVarList &list)
{
    TDepth guard(*this);
    while (Code == lxPlus || Code == lxMinus) {
        NextLexeme();
        CollectFactor(list);
    }
    CollectFactor(list);
}

void TInterpreter::CollectArgument(TVarList &list, const QString &text, const TGarmRef &ref)
{
    // A constant frequency is listed as a number that carries its reference in Garm; every other
    // kind is listed as a reference. The key is the argument's first lexeme as the rule writes it.
    list.AddVar(text, ref.GarmKind == gkConstFreq ? [&] {
        auto v = TVar::MakeNumber(0);
        v->Garm = ref;
        return v;
    }()
                                                  : TVar::MakeGarm(ref));
}

void TInterpreter::CollectNested(TVarList &list)
{
    NextLexeme();
    const QString file = ReadQuoted();
    // As in RunNestedRule, the raised depth is copied by the nested interpreter, so rules that
    // name each other cannot be scanned for ever.
    TDepth guard(*this, NestedRuleDepth);
    TInterpreter nested(this, signals_, file, outFile_);
    if (!nested.CollectVars(&list))
        throw ERuleAbort();  // the nested rule's error has been reported; the scan ends
}

void TInterpreter::CollectFactor(TVarList &list)
{
    TDepth guard(*this);
    const TLexCode code = Code;
    if (IsOneArgFunction(code)) {
        ExpectLeftSkobka();
        CollectExpression(list);
        ExpectRightSkobka();
        return;
    }
    switch (code) {
    case lxMax:
    case lxMin:
        ExpectLeftSkobka();
        CollectExpression(list);
        while (Code == lxComma) {
            NextLexeme();
            CollectExpression(list);
        }
        ExpectRightSkobka();
        return;
    case lxLeftParen:
        NextLexeme();
        CollectExpression(list);
        ExpectRightSkobka();
        return;
    case lxFalse:
    case lxTrue: NextLexeme(); return;
    case lxRun: CollectNested(list); return;
    case lxFreqOf:
    case lxAmpOf:
    case lxPhaseOf: {
        ExpectLeftSkobka();
        // Saved before EvalGarmArg reads on. That call looks the argument up as in a run, but the
        // walk assigns nothing, so a name the rule itself defines comes out as 0.
        const QString text = Lexeme;
        TGarmRef r = EvalGarmArg();
        ExpectRightSkobka();
        ParseSignalSpec(r, true);
        CollectArgument(list, text, r);
        return;
    }
    case lxBandPower:
    case lxSideBands:
    case lxLeftSideBand:
    case lxRightSideBand: {
        ExpectLeftSkobka();
        const QString text1 = Lexeme;
        TGarmRef a = EvalGarmArg();
        if (Code != lxComma)
            return;
        NextLexeme();
        const QString text2 = Lexeme;
        TGarmRef b = EvalGarmArg();
        ExpectRightSkobka();
        TGarmRef s = DefaultRef();
        s.Tip = 0;
        ParseSignalSpec(s);
        FillMissingSpec(s, a);
        FillMissingSpec(s, b);
        CollectArgument(list, text1, a);
        CollectArgument(list, text2, b);
        return;
    }
    case lxSkz: {
        TGarmRef r = DefaultRef();
        NextLexeme();
        // Read just to get past the signal part; this function adds nothing to the list.
        ParseSignalSpec(r);
        return;
    }
    default: break;
    }
    if (code == lxWord || code == lxRule || IsGarmKindCode(code)) {
        TGarmRef ref;
        if (ParseGarmRef(Lexeme, ref)) {
            // Listed under the text made from the reference, not under the rule's spelling.
            // ParseGarmRef has already moved on, so the NextLexeme below is for numbers and names.
            list.AddVar(GarmRefToText(ref), TVar::MakeGarm(ref));
            return;
        }
        double number = 0;
        // Plain numbers are passed over; only names enter the list.
        if (!ParseRuleNumber(Lexeme, number))
            list.AddVar(Lexeme.trimmed(), TVar::MakeNumber(0));
        NextLexeme();
    }
}

void TInterpreter::CollectCondition(TVarList &list)
{
    CollectAndPart(list);
    // And and or are read by the same loop, since the order of evaluation does not matter when
    // just names are gathered.
    while (Code == lxAnd || Code == lxOr) {
        NextLexeme();
        CollectAndPart(list);
    }
}

void TInterpreter::CollectAndPart(TVarList &list)
{
    TDepth guard(*this);
    while (Code == lxNot) {
        NextLexeme();
        CollectRelation(list);
    }
    CollectRelation(list);
}

void TInterpreter::CollectRelation(TVarList &list)
{
    TDepth guard(*this);
    switch (Code) {
    case lxPresent:
    case lxAbsent:
        NextLexeme();
        CollectExpression(list);
        return;
    case lxRun: CollectNested(list); return;
    case lxThen:
    case lxElse: return;
    case lxLeftParen:
        NextLexeme();
        CollectCondition(list);
        ExpectRightSkobka();
        return;
    case lxFalse:
    case lxTrue: NextLexeme(); return;
    default: break;
    }
    CollectExpression(list);
    bool sign = false;
    if (Code == lxLess) {
        sign = true;
        // NextLexeme also updates Code, so both tests look at the same new lexeme. If it is a
        // second sign it is read over; otherwise it already begins the right-hand side and must
        // stay.
        if (NextLexeme() == lxGreater || Code == lxEquals)
            NextLexeme();
    } else if (Code == lxGreater) {
        sign = true;
        if (NextLexeme() == lxLess || Code == lxEquals)
            NextLexeme();
    } else if (Code == lxEquals) {
        sign = true;
        if (NextLexeme() == lxLess || Code == lxGreater)
            NextLexeme();
    }
    if (sign)
        CollectExpression(list);
}
