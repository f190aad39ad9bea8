#include "app/ScreenScaling.h"

void ChooseScreenScaling()
{
    // The desktop's scale and the toolkit's setting for it stand.
}
