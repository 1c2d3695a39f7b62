# Finds Wine's launcher (MAWQUIZ_WINE) and server (MAWQUIZ_WINESERVER), for running the Windows
# executables: in Debian's /usr/lib/wine first, where wine64 lives, then on PATH.
find_program(MAWQUIZ_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(MAWQUIZ_WINE NAMES wine64 wine)
find_program(MAWQUIZ_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine
             NO_DEFAULT_PATH)
find_program(MAWQUIZ_WINESERVER NAMES wineserver64 wineserver)
