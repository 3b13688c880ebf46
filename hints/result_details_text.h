#pragma once

#include <QString>

#include "calculation/sky_distance.h"

// What the result field tells beside its number: the image scale, and, when it would show
// another focal length, what the same stars give with their distance measured on the sphere.
// `shown` is the result field's text.
QString ResultDetailsText(const ResultDetails& details, const QString& shown);
