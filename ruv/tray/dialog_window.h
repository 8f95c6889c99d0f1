// The controls of a dialog as its procedure sees them, and the procedure a
// dialog hands its messages to; the desktop front end's dialog provides the
// controls and is given the procedure by its owner, so neither knows the
// other. Controls are named by their identifiers.
#pragma once

#include <string>
#include <string_view>

class DialogWindow {
public:
    virtual ~DialogWindow() = default;

    virtual void SetForeground() = 0;
    virtual void SetCaption(std::u16string_view text) = 0;

    virtual void SetChecked(int id, bool checked) = 0;
    virtual bool IsChecked(int id) = 0;

    // The whole text of an edit field, or of a combo box's edit field.
    virtual void SetItemText(int id, std::u16string_view text) = 0;
    virtual std::u16string ItemText(int id) = 0;

    virtual void EnableItem(int id, bool enabled) = 0;

    // Adds to a combo box's sorted list (at the place SortedInsertIndex gives).
    virtual void ComboAddString(int id, std::u16string_view text) = 0;
    // Selects the entry FindStringPrefix finds after `start`, which also puts
    // its text into the edit field; when none is found nothing changes.
    virtual void ComboSelectString(int id, int start, std::u16string_view prefix) = 0;

    // Ends the modal dialog with `result`.
    virtual void EndDialog(int result) = 0;
};

enum class DialogMessage { InitDialog, Command };

// What a dialog sends its procedure: the opening, and each command with its
// notification. The procedure's answer to InitDialog is 1, else 0.
using DialogProcedure = int (*)(DialogWindow& dialog, DialogMessage message, int command, int notification);
