// Compiled with the base layer's flags by ArchitectureTest.BaseLayerRefusesWidgetHeaders, which passes only when the
// widget header below cannot be found: the base layer has no widgets.
#include "Dictation/ShortcutManager.h"

#include <QWidget>

int main()
{
    QWidget widget;
    return 0;
}
