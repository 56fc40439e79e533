#include "platform/gtk/GtkAccessibility.h"

#include <gtk/gtk.h>

#include <map>

namespace platform::ui::gtk {

namespace {

// 0: not checkable; 1: unchecked; 2: checked.
constexpr const char* kCheckedKey = "velmora-accessible-checked";

using StateSetFunction = AtkStateSet* (*)(AtkObject*);

// The state answers of the classes wrapped so far, by class.
std::map<GType, StateSetFunction>& wrappedClasses() {
    static std::map<GType, StateSetFunction> classes;
    return classes;
}

AtkStateSet* refStateSet(AtkObject* object) {
    AtkStateSet* set = nullptr;
    for (GType type = G_OBJECT_TYPE(object); type != 0 && !set; type = g_type_parent(type))
        if (const auto it = wrappedClasses().find(type); it != wrappedClasses().end() && it->second)
            set = it->second(object);
    if (!set) set = atk_state_set_new();
    const int mark = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(object), kCheckedKey));
    if (mark != 0) {
        atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
        if (mark == 2)
            atk_state_set_add_state(set, ATK_STATE_CHECKED);
        else
            atk_state_set_remove_state(set, ATK_STATE_CHECKED);
    }
    return set;
}

void wrapStateSetOf(AtkObject* object) {
    AtkObjectClass* klass = ATK_OBJECT_GET_CLASS(object);
    if (klass->ref_state_set == &refStateSet) return;
    wrappedClasses()[G_OBJECT_TYPE(object)] = klass->ref_state_set;
    klass->ref_state_set = &refStateSet;
}

AtkRole atkRole(AccessibleRole role) {
    switch (role) {
        case AccessibleRole::PushButton: return ATK_ROLE_PUSH_BUTTON;
        case AccessibleRole::CheckBox: return ATK_ROLE_CHECK_BOX;
        case AccessibleRole::DrawingArea: return ATK_ROLE_DRAWING_AREA;
        case AccessibleRole::TextEntry: return ATK_ROLE_ENTRY;
        case AccessibleRole::Label: return ATK_ROLE_LABEL;
        case AccessibleRole::List: return ATK_ROLE_LIST;
        case AccessibleRole::ListItem: return ATK_ROLE_LIST_ITEM;
        case AccessibleRole::Default: break;
    }
    return ATK_ROLE_INVALID;
}

}  // namespace

void applyAccessibility(GtkWidget* widget, const Accessibility& accessibility, bool announce) {
    if (!widget) return;
    gtk_widget_set_tooltip_text(widget, accessibility.tooltip.empty() ? nullptr : accessibility.tooltip.c_str());
    AtkObject* object = gtk_widget_get_accessible(widget);
    if (!object) return;
    if (accessibility.role != AccessibleRole::Default) atk_object_set_role(object, atkRole(accessibility.role));
    if (!accessibility.name.empty()) atk_object_set_name(object, accessibility.name.c_str());
    if (!accessibility.description.empty()) atk_object_set_description(object, accessibility.description.c_str());
    const bool checkable = accessibility.role == AccessibleRole::CheckBox && accessibility.checked;
    if (checkable) wrapStateSetOf(object);
    const int mark = checkable ? (*accessibility.checked ? 2 : 1) : 0;
    g_object_set_data(G_OBJECT(object), kCheckedKey, GINT_TO_POINTER(mark));
    if (announce && checkable) atk_object_notify_state_change(object, ATK_STATE_CHECKED, *accessibility.checked);
}

}  // namespace platform::ui::gtk
