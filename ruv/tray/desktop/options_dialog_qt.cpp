#include "ruv/tray/desktop/options_dialog_qt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QScrollBar>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "ruv/tray/combo_list.h"
#include "ruv/tray/options_template.h"
#include "ruv/tray/resource.h"

namespace {

QString ToQt(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

std::u16string FromQt(const QString& text) { return text.toStdU16String(); }

// A control keeps the place of its template rectangle; when the style needs
// more height than the font's dialog units give, it grows about the
// rectangle's middle instead of being cut.
QRect Placed(const PixelRect& r, int heightWanted) {
    // With y 20, height 12 and 20 wanted, the control gets y = 20 + (12 - 20) / 2 = 16 and height
    // 20, so its middle stays at 26.
    int h = std::max(r.height, heightWanted);
    return QRect(r.x, r.y + (r.height - h) / 2, r.width, h);
}

// The dropped-down list as wide as its widest entry, where the template's
// box is narrower than its entries ("Traditional Chinese (ruvbig5.dll)"):
// every entry reads whole. The box keeps its place and size.
void FitListToEntries(QComboBox* box) {
    QAbstractItemView* list = box->view();
    int wanted = list->sizeHintForColumn(0) + 2 * list->frameWidth();
    if (box->count() > box->maxVisibleItems()) wanted += list->verticalScrollBar()->sizeHint().width();
    list->setMinimumWidth(wanted);
}

// A box narrower than its text shows the text's beginning (the language of
// a pack) rather than its end, and the whole text as its tip.
void ShowFromTheStart(QComboBox* box) {
    if (QLineEdit* edit = box->lineEdit()) edit->setCursorPosition(0);
    box->setToolTip(box->currentText());
}

// The template's controls, then the network group's: one tab order.
std::vector<DialogControl> AllControls() {
    std::vector<DialogControl> all(kOptionsControls.begin(), kOptionsControls.end());
    all.insert(all.end(), kNetworkControls.begin(), kNetworkControls.end());
    all.insert(all.end(), kProfileControls.begin(), kProfileControls.end());
    return all;
}

}  // namespace

OptionsDialogQt::OptionsDialogQt(DialogProcedure procedure, QWidget* parent)
    : QDialog(parent), procedure_(procedure) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    Build();
}

void OptionsDialogQt::Build() {
    setWindowTitle(ToQt(kOptionsTemplate.caption));
    // The template's face, else the usual stand-ins for it on this system.
    QFont face;
    face.setFamilies({ToQt(kOptionsTemplate.fontName), QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic"),
                      QStringLiteral("VL PGothic"), QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Liberation Sans")});
    face.setPointSize(kOptionsTemplate.fontPoints);
    setFont(face);
    QFontMetrics fm(font());
    BaseUnits base = BaseUnitsOf(fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
                                 fm.height());

    auto* area = new QWidget(this);
    PixelRect frame = ToPixels(kOptionsFrame, base);
    area->setFixedSize(frame.width, frame.height);

    const std::vector<DialogControl> controls = AllControls();
    std::vector<QWidget*> inOrder;
    for (const DialogControl& c : controls) {
        PixelRect r = ToPixels(c.rect, base);
        QWidget* w = nullptr;
        switch (c.kind) {
            case ControlKind::CheckBox: {
                auto* box = new QCheckBox(ToQt(c.text), area);
                const int id = c.id;
                connect(box, &QCheckBox::clicked, this,
                        [this, id] { Send(DialogMessage::Command, id, BN_CLICKED); });
                box->setGeometry(Placed(r, box->sizeHint().height()));
                w = box;
                break;
            }
            case ControlKind::Static: {
                auto* label = new QLabel(ToQt(c.text), area);
                label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                label->setWordWrap(c.rect.height >= 16);
                label->setGeometry(Placed(r, fm.height()));
                w = label;
                break;
            }
            case ControlKind::GroupBox: {
                // Made before the controls it frames, so it lies beneath them.
                auto* group = new QGroupBox(ToQt(c.text), area);
                group->setGeometry(r.x, r.y, r.width, r.height);
                w = group;
                break;
            }
            case ControlKind::Edit: {
                auto* edit = new QLineEdit(area);
                edit->setGeometry(Placed(r, edit->sizeHint().height()));
                w = edit;
                break;
            }
            case ControlKind::ComboBox: {
                auto* box = new QComboBox(area);
                box->setEditable(true);
                box->setInsertPolicy(QComboBox::NoInsert);
                box->setCompleter(nullptr);  // a typed name stays as typed
                int editHeight = box->sizeHint().height();
                // The template's height includes the dropped-down list.
                box->setMaxVisibleItems(std::max(1, (r.height - editHeight) / std::max(1, fm.height())));
                box->setGeometry(QRect(r.x, r.y, r.width, editHeight));
                connect(box, &QComboBox::currentIndexChanged, this, [box] { ShowFromTheStart(box); });
                w = box;
                break;
            }
        }
        if (c.id == IDC_STATIC) {
            statics_.push_back(w);
        } else {
            controls_[c.id] = w;
        }
        inOrder.push_back(w);
    }

    // Qt's check boxes and fonts need a little more room than the template's
    // dialog units give:
    // a text control grows to the right into free space, up to the next
    // control on its line or the frame, rather than being cut.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const DialogControl& c = controls[i];
        if (c.kind != ControlKind::CheckBox && c.kind != ControlKind::Static) continue;
        if (qobject_cast<QLabel*>(inOrder[i]) != nullptr && static_cast<QLabel*>(inOrder[i])->wordWrap()) continue;
        QRect g = inOrder[i]->geometry();
        int limit = frame.width;
        for (std::size_t j = 0; j < controls.size(); ++j) {
            QRect o = inOrder[j]->geometry();
            if (j == i || o.left() < g.right() || o.bottom() < g.top() || o.top() > g.bottom()) continue;
            limit = std::min(limit, o.left() - base.x / 2);
        }
        int wanted = std::min(inOrder[i]->sizeHint().width(), limit - g.left());
        if (wanted > g.width()) inOrder[i]->resize(wanted, g.height());
    }

    // A static text's access key moves to the next tab stop after it.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].kind != ControlKind::Static) continue;
        int target = MnemonicTarget(controls, i);
        if (target >= 0 && controls[i].text.find(u'&') != std::u16string_view::npos)
            static_cast<QLabel*>(inOrder[i])->setBuddy(inOrder[static_cast<std::size_t>(target)]);
    }
    QWidget* previous = nullptr;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (!IsTabStop(controls[i])) {
            inOrder[i]->setFocusPolicy(Qt::NoFocus);
            continue;
        }
        if (previous != nullptr) QWidget::setTabOrder(previous, inOrder[i]);
        previous = inOrder[i];
    }

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons_, &QDialogButtonBox::accepted, this, [this] { Send(DialogMessage::Command, IDOK); });
    connect(buttons_, &QDialogButtonBox::rejected, this,
            [this] { Send(DialogMessage::Command, IDCANCEL); });
    if (previous != nullptr) QWidget::setTabOrder(previous, buttons_);

    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(area);
    layout->addWidget(buttons_);
}

void OptionsDialogQt::Open() {
    // The procedure fills the fields first; the size is settled next, because centring uses the
    // final width and height. On a 1920x1040 area at the origin, a 400x300 dialog goes to (959 -
    // 200, 519 - 150) = (759, 369).
    Send(DialogMessage::InitDialog);
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect available = screen->availableGeometry();
        move(available.center() - QPoint(width() / 2, height() / 2));
    }
    if (QWidget* first = controls_[IDC_CONVERT_PLAIN_TEXT]) first->setFocus();
}

QWidget* OptionsDialogQt::control(int id) const {
    auto it = controls_.find(id);
    // An unknown identifier gives null, which the setters and getters below pass over: the casts
    // turn null, or a control of another kind, into null as well.
    return it == controls_.end() ? nullptr : it->second;
}

QComboBox* OptionsDialogQt::combo(int id) const { return qobject_cast<QComboBox*>(control(id)); }

void OptionsDialogQt::Send(DialogMessage message, int command, int notification) {
    procedure_(*this, message, command, notification);
}

// QDialog would close here by itself. Sending the command instead leaves the decision to the
// procedure, so that all ways of cancelling take one path; the base class is not called.
void OptionsDialogQt::reject() { Send(DialogMessage::Command, IDCANCEL); }

void OptionsDialogQt::SetForeground() {
    raise();
    activateWindow();
}

void OptionsDialogQt::SetCaption(std::u16string_view text) { setWindowTitle(ToQt(text)); }

void OptionsDialogQt::SetChecked(int id, bool checked) {
    if (auto* box = qobject_cast<QCheckBox*>(control(id))) box->setChecked(checked);
}

bool OptionsDialogQt::IsChecked(int id) {
    auto* box = qobject_cast<QCheckBox*>(control(id));
    return box != nullptr && box->isChecked();
}

void OptionsDialogQt::SetItemText(int id, std::u16string_view text) {
    QWidget* w = control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(ToQt(text));
    } else if (auto* box = qobject_cast<QComboBox*>(w)) {
        box->setEditText(ToQt(text));
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        // A profile's name is shown as written, never as markup; more lines
        // than the group has room for are in the tip.
        label->setTextFormat(Qt::PlainText);
        label->setText(ToQt(text));
        label->setToolTip(ToQt(text));
    }
}

std::u16string OptionsDialogQt::ItemText(int id) {
    QWidget* w = control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return FromQt(edit->text());
    // For an editable box this is the text in its edit field, typed or chosen, whether or not it
    // is in the list.
    if (auto* box = qobject_cast<QComboBox*>(w)) return FromQt(box->currentText());
    return {};
}

void OptionsDialogQt::EnableItem(int id, bool enabled) {
    if (QWidget* w = control(id)) w->setEnabled(enabled);
}

void OptionsDialogQt::ComboAddString(int id, std::u16string_view text) {
    QComboBox* box = combo(id);
    if (box == nullptr) return;
    std::vector<std::u16string> items;
    for (int i = 0; i < box->count(); ++i) items.push_back(FromQt(box->itemText(i)));
    const int current = box->currentIndex();
    const QString edit = box->currentText();
    box->insertItem(SortedInsertIndex(items, text), ToQt(text));
    // Adding never selects: Qt would pick the first entry of an empty list.
    if (current < 0) {
        box->setCurrentIndex(-1);
        box->setEditText(edit);
    }
    FitListToEntries(box);
}

void OptionsDialogQt::ComboSelectString(int id, int start, std::u16string_view prefix) {
    QComboBox* box = combo(id);
    if (box == nullptr) return;
    std::vector<std::u16string> items;
    for (int i = 0; i < box->count(); ++i) items.push_back(FromQt(box->itemText(i)));
    int found = FindStringPrefix(items, start, prefix);
    if (found < 0) return;
    box->setCurrentIndex(found);
    box->setEditText(box->itemText(found));
    ShowFromTheStart(box);
}

// Hides the dialog and sets its result, which ends exec() if it is running. The object and its
// controls live on until the owner deletes them.
void OptionsDialogQt::EndDialog(int result) { done(result); }
