// Qt-free file loading and saving.
