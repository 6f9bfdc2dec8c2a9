#pragma once

// The media cache lives in core (no widgets), where its fetch rules are tested.
#include "Documents/DocMentionMedia.h"
