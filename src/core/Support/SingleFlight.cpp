#include "SingleFlight.h"
