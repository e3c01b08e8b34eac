// The Image menu's measuring commands: aligning meshes, measuring thickness,
// colouring a mesh by thickness, rasterizing.
#include "mainwindow.h"

void MainWindow::alignMesh() {}
void MainWindow::measureThickness() {}
void MainWindow::colorTriangulation() {}
void MainWindow::rasterizeImage() {}
