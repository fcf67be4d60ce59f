// The method editor: its rule lists over RULES, the rule commands and saving the method.
#include "Metodik/ui/MetodikDialogs.h"
#include "Metodik/ui/MetodikDlg.h"

#include "platform/DialogSeam.h"
#include "platform/TextCodec.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QListWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TEditor {
    QTemporaryDir tmp;
    QString rules = tmp.path() + "/RULES";
    QStringList messages;
    int answer = mrOk;
    int ruleWindowsClosed = 0;
    QTimer closer;  // the user closing the rule library's editor window
    TEditor()
    {
        QDir().mkpath(rules);
        QObject::connect(&closer, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == "RuleWindow" && w->isVisible()) {
                    w->close();
                    ++ruleWindowsClosed;
                }
        });
        closer.start(20);
        SetDialogScript([this](TDialogRequest &r) {
            messages << r.Fields.value("Message").toString();
            return answer;
        });
    }
    ~TEditor()
    {
        SetDialogScript({});
        SetExecModalHook({});
    }
    void Rule(const QString &file, const QString &text) const
    {
        QFile f(rules + "/" + file);
        f.open(QIODevice::WriteOnly);
        f.write(StringToAnsi(text));
    }
};

TEST(MetodikEditor, RulesAddedAndOrderedAreSavedAndReadBack)
{
    TEditor t;
    t.Rule("B.RUL", ";Механизм\r\n;2 (Количество точек правила)\r\nПИШИТЕКСТ \"б\"\r\n");
    t.Rule("A.RUL", ";Подшипник\r\n;1 (Количество точек правила)\r\nПИШИТЕКСТ \"а\"\r\n");
    TMetodikDlg dlg(nullptr, t.rules);
    const QString file = t.tmp.path() + "/M.MTD";
    dlg.Run.MtdFile = file;
    dlg.Run.OutFile = t.tmp.path() + "/MTD.TMP";
    QFile(dlg.Run.OutFile).open(QIODevice::WriteOnly);
    ASSERT_EQ(dlg.ListBox1->count(), 2);
    EXPECT_EQ(dlg.ListBox1->item(0)->text(), "Подшипник");

    // nothing to save yet: each check in turn
    EXPECT_EQ(dlg.SaveMetodik(true), 0);
    dlg.EditName->setText("Насосная");
    EXPECT_EQ(dlg.SaveMetodik(true), 0);
    dlg.EditFile->setText("M");
    EXPECT_EQ(dlg.SaveMetodik(true), 0);
    EXPECT_EQ(t.messages, QStringList({"Укажите наименование методики.", "Укажите наименование фаила методики.",
                                       "Список правил агрегата не должен быть пустым."}));
    EXPECT_FALSE(QFile::exists(file));

    dlg.ListBox1->setCurrentRow(0);
    dlg.AddSelectedRule();
    dlg.ListBox1->setCurrentRow(1);
    dlg.AddSelectedRule();
    dlg.EditPoint[0]->setValue(2);
    dlg.EditPoint[1]->setValue(3);
    dlg.MoveSelectedRule(-1);  // the mechanism rule first
    ASSERT_EQ(dlg.MethodRules().size(), 2u);
    EXPECT_EQ(dlg.MethodRules()[0].FileName, "B.RUL");
    EXPECT_EQ(dlg.SaveMetodik(true), 1);
    EXPECT_FALSE(dlg.Run.Busy);

    const TMetodik back = ReadMetodikFile(file, t.rules);
    EXPECT_EQ(back.Name, "Насосная");
    ASSERT_EQ(back.Rules.size(), 2u);
    EXPECT_EQ(back.Rules[0].FileName, "B.RUL");
    EXPECT_EQ(back.Rules[0].PointMap, (std::array<std::uint8_t, 4>{2, 3, 3, 4}));
    EXPECT_EQ(back.Rules[1].FileName, "A.RUL");

    TMetodikDlg again(nullptr, t.rules);
    ASSERT_TRUE(again.LoadMetodik(file));
    EXPECT_EQ(again.EditFile->text(), "M");
    EXPECT_EQ(again.ListBox2->count(), 2);
    EXPECT_EQ(again.ListBox2->item(1)->text(), "Подшипник");
    EXPECT_EQ(again.ToMetodik().EnvFrom, "140");
}

TEST(MetodikEditor, NewAndRenamedRulesReachBothLists)
{
    TEditor t;
    t.Rule("A.RUL", ";Подшипник\r\n;1 (Количество точек правила)\r\nПИШИТЕКСТ \"а\"\r\n");
    TMetodikDlg dlg(nullptr, t.rules);
    dlg.Run.OutFile = t.tmp.path() + "/MTD.TMP";
    QFile(dlg.Run.OutFile).open(QIODevice::WriteOnly);
    QString name = "Новое", fileName = "NEW";
    int level = 2;
    SetExecModalHook([&](QDialog &d) {
        if (auto *r = dynamic_cast<TRuleFileNameDlg *>(&d)) {
            r->SetValues(name, fileName, level);
            if (!r->Accept().isEmpty())
                return int(QDialog::Rejected);
        }
        return int(QDialog::Accepted);
    });
    dlg.NewRule();
    ASSERT_EQ(dlg.GeneralRules().size(), 2u);
    EXPECT_EQ(dlg.GeneralRules()[1].FileName, "NEW.RUL");
    EXPECT_EQ(dlg.GeneralRules()[1].Kind, 2);
    EXPECT_TRUE(QFile::exists(t.rules + "/NEW.RUL"));
    EXPECT_EQ(t.ruleWindowsClosed, 1);  // the new rule opened in the rule library's editor
    dlg.NewRule();  // the same file again is refused
    EXPECT_EQ(dlg.GeneralRules().size(), 2u);

    dlg.ListBox1->setCurrentRow(0);
    dlg.AddSelectedRule();
    name = "Подшипник качения";
    fileName = "A";
    level = 1;
    dlg.ListBox1->setCurrentRow(0);
    dlg.RenameSelectedRule();
    EXPECT_EQ(dlg.ListBox1->item(0)->text(), "Подшипник качения");
    EXPECT_EQ(dlg.ListBox2->item(0)->text(), "Подшипник качения");
    TRulesInfo header;
    ASSERT_TRUE(ReadRuleFileHeader(t.rules, "A.RUL", header));
    EXPECT_EQ(header.Name, "Подшипник качения");
    EXPECT_FALSE(QFile::exists(t.rules + "/$tmptmp.bak"));

    t.answer = mrYes;
    dlg.ListBox1->setCurrentRow(0);
    dlg.DeleteSelectedRule();
    EXPECT_FALSE(QFile::exists(t.rules + "/A.RUL"));
    EXPECT_EQ(dlg.ListBox1->count(), 1);
    EXPECT_EQ(dlg.ListBox2->count(), 0);  // dropped from the method as well
}

TEST(MetodikEditor, EnvelopeBandsFollowTheFilterWidth)
{
    TEditor t;
    TMetodikDlg dlg(nullptr, t.rules);
    struct Case {
        const char *filter, *from;
        int bands;
        const char *selected, *upper;
    } cases[] = {{"1/2", "793", 5, " 793", "1588"}, {"1/2", "800", 5, " 198", "397"}, {"1/3", "1123", 17, "1123", "1414"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from);
        TMetodik m;
        m.EnvFilter = c.filter;
        m.EnvFrom = c.from;
        dlg.FromMetodik(m);
        EXPECT_EQ(dlg.ComboBand->count(), c.bands);
        EXPECT_EQ(dlg.ComboBand->currentText(), c.selected);
        EXPECT_EQ(dlg.LabelBandTo->text(), c.upper);
    }
}

}  // namespace
