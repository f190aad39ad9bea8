#include "resources/QuilletResources.h"

#include <QtCore/qglobal.h>

#include <mutex>

// Anchor so that the resource library always has a source.
int quillet_resources_anchor = 0;

static void RegisterQuilletResources()
{
    Q_INIT_RESOURCE(quillet);
}

void InitQuilletResources()
{
    static std::once_flag once;
    std::call_once(once, RegisterQuilletResources);
}
