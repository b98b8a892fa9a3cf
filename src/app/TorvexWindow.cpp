/*
 * Builds the window's panel from the session the window refers to.
 */
#include "TorvexWindow.h"

KContentBase* TorvexWindow::createContentPanel()
{
    return CreateContentPanel(session);
}
