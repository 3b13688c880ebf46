#pragma once

#include <QString>

#include "hints/coordinate_forms.h"

// The offer that a field's hint makes when its text has a known form, for example
// "«14:29:56.2» sembra AR in ore: 217.484167° — premi Alt+Invio per convertire.", or why the form
// was not converted; empty when there is nothing to say.
QString OfferText(const QString& typed, const FormRecognition& recognition);
