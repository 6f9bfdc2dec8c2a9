// Anchor for the resource library; the resources themselves are registered by
// the objects qt_add_resources adds to this target.
