// Qt-free NMR utilities.
