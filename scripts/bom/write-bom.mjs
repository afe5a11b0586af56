// The bill of materials in CycloneDX 1.6 JSON, made with CycloneDX's own library
// from its models, and checked with its own validator against the 1.6 schema; and
// the licenses of SPDX expressions, read with the pinned SPDX parser.
//
//   node write-bom.mjs write < INPUTS.json > BOM.json   INPUTS as scripts/write-bom gathers them
//   node write-bom.mjs validate [BOM.json]               exit 0 when valid, 1 with the errors
//                                                        (without BOM.json: standard input)
//   node write-bom.mjs licenses < EXPRESSIONS.json       {expression: [license, ...]}, each
//                                                        license with its exception
//                                                        ("license WITH exception")
//
// Everything in the document comes from the inputs: no clock, no random serial
// number, every list sorted, so that the same inputs give the same bytes.
import { readFileSync } from 'node:fs'
// The library's table of the document forms it writes, one a CycloneDX version,
// which its serializer follows: its module of that name, imported as ours.
import { Enums, Models, Serialize, Spec as Forms, Validation } from '@cyclonedx/cyclonedx-library'
import { PackageURL } from 'packageurl-js'
import parseSpdx from 'spdx-expression-parse'

// The CycloneDX version the bill is written in and validated against.
const CYCLONEDX_VERSION = '1.6'
const FORM = Forms.SpecVersionDict[CYCLONEDX_VERSION]

function purlOf (purl) {
  return new PackageURL(purl.type, purl.namespace ?? undefined, purl.name, purl.version,
    purl.qualifiers ?? undefined, undefined)
}

function licensesOf (expression) {
  return new Models.LicenseRepository([new Models.LicenseExpression(expression)])
}

function hashesOf (sha256) {
  return new Models.HashDictionary([[Enums.HashAlgorithm['SHA-256'], sha256]])
}

// A shipped file, and the files inside it when it is an archive.
function fileComponent (file) {
  const component = new Models.Component(file.type, file.name, {
    bomRef: file.ref,
    version: file.version,
    hashes: hashesOf(file.sha256),
    licenses: file.license ? licensesOf(file.license) : undefined,
    description: file.description
  })
  for (const entry of file.entries ?? []) {
    component.components.add(new Models.Component(Enums.ComponentType.File, entry.name, {
      bomRef: entry.ref,
      hashes: hashesOf(entry.sha256)
    }))
  }
  return component
}

function packageComponent (found) {
  return new Models.Component(found.type, found.name, {
    bomRef: found.ref,
    version: found.version,
    purl: purlOf(found.purl),
    licenses: found.license ? licensesOf(found.license) : undefined,
    description: found.description
  })
}

function write (inputs) {
  const project = new Models.Component(Enums.ComponentType.Application, inputs.project.name, {
    bomRef: inputs.project.ref,
    version: inputs.project.version,
    licenses: licensesOf(inputs.project.license),
    description: inputs.project.description
  })
  const bom = new Models.Bom({
    serialNumber: inputs.serialNumber,
    metadata: new Models.Metadata({
      timestamp: inputs.timestamp ? new Date(inputs.timestamp * 1000) : undefined,
      component: project,
      licenses: licensesOf(inputs.project.license),
      tools: new Models.Tools({ components: new Models.ComponentRepository(inputs.tools.map(packageComponent)) })
    })
  })
  const byRef = new Map()
  for (const file of inputs.files) {
    const component = fileComponent(file)
    byRef.set(file.ref, component)
    bom.components.add(component)
    project.dependencies.add(component.bomRef)
  }
  for (const found of inputs.thirdParty) {
    const component = packageComponent(found)
    byRef.set(found.ref, component)
    bom.components.add(component)
  }
  // Which file holds what: a file depends on the third-party code linked into it
  // and on the files packed into it.
  for (const [ref, held] of Object.entries(inputs.holds)) {
    for (const other of held) {
      byRef.get(ref).dependencies.add(byRef.get(other).bomRef)
    }
  }
  const serializer = new Serialize.JsonSerializer(new Serialize.JSON.Normalize.Factory(FORM))
  return serializer.serialize(bom, { sortLists: true, space: 2 }) + '\n'
}

async function validate (path) {
  const validator = new Validation.JsonStrictValidator(CYCLONEDX_VERSION)
  const errors = await validator.validate(readFileSync(path ?? 0, 'utf8'))
  if (errors !== null) {
    process.stderr.write(`${path ?? 'the document'} is not valid CycloneDX ${CYCLONEDX_VERSION}: ` +
      `${JSON.stringify(errors, null, 2)}\n`)
    return 1
  }
  return 0
}

// The licenses an expression names, left to right, each with its exception.
function licensesIn (node) {
  if (node.conjunction) {
    return [...licensesIn(node.left), ...licensesIn(node.right)]
  }
  return [node.exception ? `${node.license} WITH ${node.exception}` : node.license]
}

function licenses (expressions) {
  const found = {}
  for (const expression of expressions) {
    try {
      found[expression] = licensesIn(parseSpdx(expression))
    } catch (error) {
      throw new Error(`${JSON.stringify(expression)} is not an SPDX license expression (${error.message})`)
    }
  }
  return found
}

// One line on standard error for what a caller can cause: inputs that are not
// JSON, an expression that is not SPDX.
function refuse (error) {
  process.stderr.write(`${error.message}\n`)
  process.exitCode = 1
}

const [verb, path] = process.argv.slice(2)
try {
  if (verb === 'write') {
    process.stdout.write(write(JSON.parse(readFileSync(0, 'utf8'))))
  } else if (verb === 'validate') {
    process.exitCode = await validate(path)
  } else if (verb === 'licenses') {
    process.stdout.write(JSON.stringify(licenses(JSON.parse(readFileSync(0, 'utf8')))) + '\n')
  } else {
    process.stderr.write('usage: write-bom.mjs write < INPUTS.json | validate [BOM.json] | ' +
      'licenses < EXPRESSIONS.json\n')
    process.exitCode = 2
  }
} catch (error) {
  refuse(error)
}
