# Empties the directory DIR (creating it when missing): cmake -DDIR=<dir> -P fresh_dir.cmake
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
