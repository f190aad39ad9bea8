#pragma once
// Every picture asked of the image store, drawn or reused: the drawing tool
// of the Windows build and its tests list with this what the window asks for.
#include <QSize>
#include <QString>
#include <functional>

using ImageRequestHook = std::function<void(const QString& path, QSize size, qreal devicePixelRatio)>;

// Replaces the hook; an empty one stops the recording. GUI thread only.
void SetImageRequestHook(ImageRequestHook hook);
