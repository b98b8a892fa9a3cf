/*
 * Makes the editor's panel and hands it over as a KContentBase.
 */
#include "TorvexContentPanel.h"

KContentBase* CreateContentPanel()
{
    return new TorvexContentPanel();
}
