// Dialog 106 on Qt: the template's controls and the network group below
// them placed from dialog units of the dialog's font, with OK and Cancel as
// the dialog's own buttons (Qt has no OK button in a window frame). Every command goes to the procedure it is
// made with.
#pragma once

#include <QDialog>
#include <map>
#include <vector>

#include "ruv/tray/dialog_window.h"

class QComboBox;
class QDialogButtonBox;

class OptionsDialogQt final : public QDialog, public DialogWindow {
public:
    explicit OptionsDialogQt(DialogProcedure procedure, QWidget* parent = nullptr);

    // Sends the opening to the procedure and centres the dialog; then
    // exec() (or show()) it.
    void Open();

    // The control with identifier `id` (a static text or the group box by
    // its order, the template's then the network group's, through statics()).
    QWidget* control(int id) const;
    const std::vector<QWidget*>& statics() const { return statics_; }
    QDialogButtonBox* buttons() const { return buttons_; }

    // Escape and the frame's close button: IDCANCEL.
    void reject() override;

    void SetForeground() override;
    void SetCaption(std::u16string_view text) override;
    void SetChecked(int id, bool checked) override;
    bool IsChecked(int id) override;
    void SetItemText(int id, std::u16string_view text) override;
    std::u16string ItemText(int id) override;
    void EnableItem(int id, bool enabled) override;
    void ComboAddString(int id, std::u16string_view text) override;
    void ComboSelectString(int id, int start, std::u16string_view prefix) override;
    void EndDialog(int result) override;

private:
    void Build();
    QComboBox* combo(int id) const;
    void Send(DialogMessage message, int command = 0, int notification = 0);

    DialogProcedure procedure_;
    std::map<int, QWidget*> controls_;
    std::vector<QWidget*> statics_;
    QDialogButtonBox* buttons_ = nullptr;
};
