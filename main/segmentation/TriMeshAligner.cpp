#include "segmentation/TriMeshAligner.h"

#include <jama/jama_eig.h>
#include <tnt/tnt_array1d.h>
#include <tnt/tnt_array2d.h>

#include <cmath>
#include <iostream>
#include <locale>
#include <memory>
#include <sstream>

using VARO::BRep::TriFace;

// ---------------------------------------------------------------- computing core

namespace Alignment {

namespace {

bool finite(const Vector3d& v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

} // namespace

std::vector<Vector3d> freePoints(const MeshSearch::Faces& free)
{
    std::vector<Vector3d> points;
    points.reserve(free.size() * 3);
    for (const TriFace& face : free)
        for (int k = 0; k < 3; ++k)
            points.push_back(face.vertex(k)->toVector3d());
    return points;
}

Step iterate(const MeshSearch::Faces& base, const MeshSearch* search, const std::vector<Vector3d>& points,
             const Matrix4d& T)
{
    Step step;
    double squares = 0.0;
    Vector3d sumQ(0, 0, 0), sumC(0, 0, 0);
    Matrix3d sumQC;
    for (const Vector3d& p : points) {
        const Vector4d moved = T * Vector4d(p[0], p[1], p[2], 1.0);
        const Maybe<Vector4d> query(moved);
        const Maybe<Vector4d> partner = search ? search->closestPoint(query).point
                                               : MeshSearch::closestPointBruteForce(base, query).point;
        if (!partner.isValid())
            continue;
        // T is affine: the moved point keeps w = 1. The partner may carry
        // any w and is dehomogenised before it enters a sum.
        const Vector3d q(moved[0], moved[1], moved[2]);
        const Vector3d c = partner.toVector3d();
        if (!finite(q) || !finite(c))
            continue;
        const Vector3d d = q - c;
        squares += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        sumQ += q;
        sumC += c;
        sumQC += outer(q, c);
        ++step.pairs;
    }
    if (step.pairs == 0)
        return step;

    const double n = double(step.pairs);
    step.rms = std::sqrt(squares / n);
    const Vector3d muQ = sumQ * (1.0 / n);
    const Vector3d muC = sumC * (1.0 / n);
    // The cross-covariance of the moved points and their partners.
    const Matrix3d S = sumQC * (1.0 / n) - outer(muQ, muC);
    const Matrix3d A = S - S.transposed();
    const double delta[3] = {A[1][2], A[2][0], A[0][1]};
    const double tr = S.trace();

    TNT::Array2D<double> Q(4, 4, 0.0);
    Q[0][0] = tr;
    for (int i = 0; i < 3; ++i) {
        Q[0][i + 1] = Q[i + 1][0] = delta[i];
        for (int j = 0; j < 3; ++j)
            Q[i + 1][j + 1] = S[i][j] + S[j][i] - (i == j ? tr : 0.0);
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!std::isfinite(Q[i][j]))
                return step;

    JAMA::Eigenvalue<double> eigen(Q);
    TNT::Array1D<double> values;
    TNT::Array2D<double> vectors;
    eigen.getRealEigenvalues(values);
    eigen.getV(vectors);
    // The largest eigenvalue, searched from index 0 with a start value of 0
    // and replaced only by a strictly greater value.
    int chosen = 0;
    double largest = 0.0;
    for (int i = 0; i < 4; ++i) {
        step.eigenvalues[i] = values[i];
        if (values[i] > largest) {
            largest = values[i];
            chosen = i;
        }
    }
    double* e = step.eigenvector;
    for (int i = 0; i < 4; ++i)
        e[i] = vectors[i][chosen];
    step.norm = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[3] * e[3]);

    // The rotation of the quaternion with scalar part e0.
    step.rotation = Matrix3d(e[0] * e[0] + e[1] * e[1] - e[2] * e[2] - e[3] * e[3],
                             2.0 * (e[1] * e[2] - e[0] * e[3]), 2.0 * (e[1] * e[3] + e[0] * e[2]),
                             2.0 * (e[1] * e[2] + e[0] * e[3]),
                             e[0] * e[0] - e[1] * e[1] + e[2] * e[2] - e[3] * e[3],
                             2.0 * (e[2] * e[3] - e[0] * e[1]), 2.0 * (e[1] * e[3] - e[0] * e[2]),
                             2.0 * (e[2] * e[3] + e[0] * e[1]),
                             e[0] * e[0] - e[1] * e[1] - e[2] * e[2] + e[3] * e[3]);
    step.translation = muC - step.rotation * muQ;
    step.transform = Matrix4d(step.rotation, step.translation) * T;
    step.valid = true;
    return step;
}

Matrix4d align(const MeshSearch::Faces& base, const MeshSearch::Faces& free, int iterations, Search search)
{
    Matrix4d T;
    T.setIdentity();
    const std::vector<Vector3d> points = freePoints(free);
    if (points.empty() || base.empty())
        return T;
    std::unique_ptr<MeshSearch> tree;
    if (search == Search::Accelerated)
        tree.reset(new MeshSearch(base));
    for (int k = 0; k < iterations; ++k) {
        const Step step = iterate(base, tree.get(), points, T);
        if (!step.valid)
            break;
        T = step.transform;
    }
    return T;
}

} // namespace Alignment

// ---------------------------------------------------------------- the aligner

namespace {

bool isIdentity(const Matrix4d& T)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (T[r][c] != (r == c ? 1.0 : 0.0))
                return false;
    return true;
}

// A stream for the console lines: the default formatting (six significant
// digits) in the "C" locale, whatever the program's locale.
struct Line : std::ostringstream
{
    Line() { imbue(std::locale::classic()); }
};

} // namespace

TriMeshAligner::TriMeshAligner(TriMeshFragment* base, TriMeshFragment* free, QObject* parent)
    : m_base(base), m_free(free)
{
    m_transform.setIdentity();
    setParent(parent);
    const QString freeLabel = free ? free->LabeledGraphicsObject::label() : QString();
    const QString baseLabel = base ? base->LabeledGraphicsObject::label() : QString();
    // Both at once, so that a "%2" inside the free label stays as it is.
    setLabel(tr("%1 aligned to %2").arg(freeLabel, baseLabel));
    if (!free || !connect(free, SIGNAL(updated(QObject*)), this, SLOT(realign(QObject*))))
        std::cerr << "Cound not establish connection indicating aligned fragment invalidation." << std::endl;
    for (TriMeshFragment* f : {base, free})
        if (f)
            connect(f, SIGNAL(destroyed()), this, SLOT(fragmentDestroyed()), Qt::UniqueConnection);
    realign();
}

TriMeshAligner::~TriMeshAligner()
{
    // The fragments may outlive this part of the object (or be its own
    // children): no signal of theirs reaches it any more.
    for (TriMeshFragment* f : {m_base.data(), m_free.data()})
        if (f)
            disconnect(f, nullptr, this, nullptr);
}

QList<ImageObject*> TriMeshAligner::sources() const
{
    QList<ImageObject*> list;
    ImageObject* b = owningImage(m_base);
    ImageObject* f = owningImage(m_free);
    if (b)
        list.append(b);
    if (f && f != b)
        list.append(f);
    return list;
}

TriMeshFragment* TriMeshAligner::output()
{
    TriMeshFragment* out = fragment(0);
    if (!out)
        out = createFragment(m_free ? m_free->LabeledGraphicsObject::label() : QString());
    return out;
}

void TriMeshAligner::rebuild(TriMeshFragment* out, const MeshSearch::Faces& faces, const Matrix4d& T)
{
    out->clear();
    const bool identity = isIdentity(T);
    for (const TriFace& face : faces)
        out->addFace(identity ? face : T * face);
}

void TriMeshAligner::realign(QObject*)
{
    realign();
}

void TriMeshAligner::realign()
{
    // The output's announcement may come back here through a chain of
    // aligners; one alignment at a time.
    if (m_aligning)
        return;
    struct Guard
    {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(m_aligning);

    TriMeshFragment* out = output();
    if (!m_base || !m_free) {
        // A fragment was deleted: nothing more is computed.
        m_transform.setIdentity();
        if (out->faceCount() > 0) {
            out->clear();
            out->announceRebuilt();
        }
        return;
    }

    // Neither fragment changes during the alignment: the snapshots (each
    // taken under the fragment's read lock) are what is aligned.
    const MeshSearch::Faces free = m_free->faceSnapshot();
    const MeshSearch::Faces base = m_base->faceSnapshot();
    const std::vector<Vector3d> points = Alignment::freePoints(free);
    Matrix4d T;
    T.setIdentity();
    m_transform = T;

    if (points.empty()) {
        out->clear();
        emit updated();
        out->announceRebuilt();
        return;
    }
    if (base.empty()) {
        std::cout << "Base fragment \"" << m_base->LabeledGraphicsObject::label().toStdString()
                  << "\" has no faces: free fragment \"" << m_free->LabeledGraphicsObject::label().toStdString()
                  << "\" is left where it is." << std::endl;
        rebuild(out, free, T);
        emit updated();
        out->announceRebuilt();
        return;
    }

    // Built once: the base does not change during the iterations.
    const MeshSearch search(base);
    for (int k = 0; k < Alignment::Iterations; ++k) {
        const Alignment::Step step = Alignment::iterate(base, &search, points, T);
        Line line;
        if (!step.valid) {
            line << "Iteration #" << k
                 << "; no point of the free fragment has a finite partner on the base fragment:"
                    " alignment stopped.\n";
            std::cout << line.str() << std::flush;
            if (k == 0) {
                rebuild(out, free, T);
                emit updated();
            }
            break;
        }
        line << "Iteration #" << k << "; rms distance of free to base fragment is " << step.rms << '\n';
        line << "Eigenvector is " << step.eigenvector[0] << '\t' << step.eigenvector[1] << '\t'
             << step.eigenvector[2] << '\t' << step.eigenvector[3] << ", having 2-norm of " << step.norm
             << '\n';
        line << "Translation is " << step.translation[0] << '\t' << step.translation[1] << '\t'
             << step.translation[2] << '\n';
        std::cout << line.str();
        T = step.transform;
        rebuild(out, free, T);
        emit updated();
    }
    std::cout << std::flush;
    m_transform = T;
    // Measurers and renderers built on the output learn once that it moved.
    out->announceRebuilt();
}

void TriMeshAligner::fragmentDestroyed()
{
    m_transform.setIdentity();
    TriMeshFragment* out = fragment(0);
    if (!out)
        return;
    out->clear();
    out->announceRebuilt();
    emit updated();
}
