// The File menu's commands: opening single files and DICOM series, closing
// and saving images, writing a volume as a DICOM series.
#include "mainwindow.h"

void MainWindow::openFile() {}
void MainWindow::openFileObsolete() {}
void MainWindow::openDicomSeries() {}
void MainWindow::openDicomSeries2() {}
void MainWindow::closeImage() {}
void MainWindow::saveFile() {}
void MainWindow::saveDicomSeries() {}
