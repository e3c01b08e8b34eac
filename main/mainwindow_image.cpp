// The Image menu's commands that make pipeline objects from the current image
// and mirror volumes.
#include "mainwindow.h"

void MainWindow::newSlicedContours() {}
void MainWindow::newSliceSelector() {}
void MainWindow::addFragment() {}
void MainWindow::extractEdgePoints() {}
void MainWindow::triangulateSlicedContours() {}
void MainWindow::mirrorImage() {}
void MainWindow::setSelectorPlane() {}
