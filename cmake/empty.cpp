// Keeps a library buildable while it has no other sources.
