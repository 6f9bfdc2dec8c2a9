#pragma once

// The assistant's state and its rules live in core, where they are tested headless.
#include "Documents/DocAgentSession.h"
