# Every filter the tree builds, one line each: the folder that holds it.
# The folder's CMakeLists.txt names the filter and its sources (add_filter);
# its description is <folder>/<folder>_description.h, named k<Folder>Description. The .prm build,
# the native build, the preview, the plug-ins and the generated descriptions
# all read this list.
set(FILTER_FOLDERS
    blend
    hold
)
