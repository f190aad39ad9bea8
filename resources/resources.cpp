// Anchor so that the resource library always has a source.
int quillet_resources_anchor = 0;
