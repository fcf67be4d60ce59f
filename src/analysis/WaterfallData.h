#pragma once
// The data window of the waterfall: the user ticks measurements, points and directions (or
// channels) of a machine unit and builds the list of signals the waterfall shows.
#include <QDialog>

class QListWidget;
class QListWidgetItem;
class QPushButton;
class TDBLevel;
class TZamerDBLevel;
class TAgregatDBLevel;
class TNaprPreobrDBLevel;

// One line of the cascade list: a channel of a measurement and, once computed, its spectrum.
struct TZamObject {
    TZamerDBLevel *Zamer = nullptr;      // not owned
    std::int32_t Channel = 0;            // 1-based channel of the machine unit
    TDBLevel *Level = nullptr;           // derived spectrum (a child of the direction), not owned
};

class TFormWaterfallData : public QDialog {
    Q_OBJECT
public:
    explicit TFormWaterfallData(QWidget *owner = nullptr);
    ~TFormWaterfallData() override;

    // Fills the pick lists from a machine unit; false (after the message) when it has no measurement.
    bool SetAgregat(TDBLevel *level);
    void UpdateButtons();

    void BitBtnIncludeClick();
    void BitBtnDeleteClick();
    void BitBtnDeleteAllClick();
    void BitBtnSelAgrClick();

    // The object of a cascade line (owned by the line).
    static TZamObject *ObjectOf(QListWidgetItem *item);
    // Removes a line of a cascade list and frees its object.
    static void RemoveLine(QListWidget *list, int row);

    QListWidget *ListBoxZamers = nullptr;
    QListWidget *ListBoxPoint = nullptr;  // items carry the point or channel number
    QListWidget *ListBoxNapr = nullptr;   // items carry the direction number
    QListWidget *ListBoxList = nullptr;   // the cascade list
    QPushButton *BitBtnInclude = nullptr, *BitBtnDelete = nullptr, *BitBtnDeleteAll = nullptr, *BitBtnSelAgr = nullptr;
    QPushButton *BitBtnAllZamer = nullptr, *BitBtnClearZamer = nullptr, *BitBtnAllPoint = nullptr, *BitBtnClearPoint = nullptr;
    QPushButton *BitBtnAllNapr = nullptr, *BitBtnClearNapr = nullptr;
    QPushButton *BitBtnOk = nullptr, *BitBtnCancel = nullptr, *BitBtnHelp = nullptr;

    TAgregatDBLevel *Agregat = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ClearPickLists();
    static void TickAll(QListWidget *list, bool on);
};

// The machine-unit command: the data window, then the waterfall, back and forth.
void ShowWaterfall(TDBLevel *agregat);
