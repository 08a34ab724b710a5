// libLumetraQdmp.so is the static library lumetra_qdmp linked whole (see CMakeLists.txt);
// the build wants one source of the shared library's own, and this is it.
