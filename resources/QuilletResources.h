#pragma once
// Registers the images compiled into the program. The resource library is
// static, so its registration must be called from code the linker keeps.
void InitQuilletResources();
