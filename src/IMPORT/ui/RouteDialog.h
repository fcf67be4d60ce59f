#pragma once
// The route builder: the tree of a route's items picked from the archive (the organisational path of
// each machine unit, the machine and one point per measuring channel), the measurement parameters of
// the points, and the file it writes. Also the collector choice of an exchange and the small dialog
// with which the exchanges correct a machine name.
#include "IMPORT/routes/RouteLevel.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TRouteDialog : public QDialog, public TRouteEditor {
    Q_OBJECT
public:
    explicit TRouteDialog(QWidget *owner = nullptr);
    ~TRouteDialog() override;

    // Fills the choices, keeps the station and the file, and loads the route.
    void Init(TDBLevel *station, const QString &path);
    void LoadRoute();
    // TRouteEditor.
    int ShowModal() override;
    QString RouteName() override;
    bool SaveRoute() override;
    QString RoutePath() override { return path_; }

    // An item made from the template for a level: its names, its kind and the names of its ancestors.
    static TRouteItem MakeItem(TDBLevel *level, const TRouteItem &templ);
    void ShowParams(QTreeWidgetItem *node);
    void AddClick();
    void ApplyClick();
    void RetryClick();
    void DelClick();
    void OkClick();

    // The item of a node; false for the root.
    static bool ItemOf(QTreeWidgetItem *node, TRouteItem &item);
    static void SetItemOf(QTreeWidgetItem *node, const TRouteItem &item);

    // The machine-unit picker (the archive's level picker under the station; tests replace it).
    std::function<TDBLevel *(TDBLevel *station)> PickMachine;

    QTreeWidget *TreeRoute;
    QTreeWidgetItem *Root = nullptr;
    QLineEdit *EditName;
    QLineEdit *EditId;
    QLineEdit *EditDeskr;
    QComboBox *TipComboBox;
    QComboBox *EdIzmComboBox;
    QComboBox *ComboBoxAllSpectr;
    QComboBox *ComboBoxF0;
    QComboBox *ComboBoxFN;
    QComboBox *AvgCountComboBox;
    QCheckBox *CheckBoxStamper;
    QPushButton *BitBtnAdd;
    QPushButton *BitBtnDel;
    QPushButton *BitBtnApply;
    QPushButton *BitBtnRetry;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;
    QPushButton *HelpBtn;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The parameters of the controls into an item; false when the line count is no whole number.
    bool ReadParams(TRouteItem &item) const;
    void ReadChain(const QByteArray &bytes, qsizetype &at, QTreeWidgetItem *parent, bool legacy);
    void WriteChain(QByteArray &out, QTreeWidgetItem *parent);
    void UpdateButtons();

    TDBLevel *station_ = nullptr;
    QString path_;
};

// The collector choice of an exchange (help context 164); the list index is kept in MAIN.INI
// [Import] "RouteDevice".
class TSelectPriborRouteDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSelectPriborRouteDlg(QWidget *owner = nullptr);
    // The value of the chosen entry (1 to 7).
    int Value() const;
    void OkClick();
    QListWidget *SourceListBox;
};

// The machine name correction of the exchanges.
class TFormCorrectRouteItem : public QDialog {
    Q_OBJECT
public:
    explicit TFormCorrectRouteItem(QWidget *owner = nullptr);
    void OkClick();
    QLineEdit *EditName1;
    QLineEdit *EditName2;
};

// The route level in the archive, the route builder as its editor, and the dialogs "SelectPriborRoute"
// and "CorrectRouteItem".
void InstallRouteWindows();
