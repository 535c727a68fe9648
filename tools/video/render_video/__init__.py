"""render-video: a video through a filter, by its .prm under Wine or by name
through the native plug-in, in one command."""
