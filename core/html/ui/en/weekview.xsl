<?xml version="1.0" encoding="UTF-8"?>
<!-- The week grid: one column per shown day, its all-day events in the head, then one
     row per interval; a cell spans the rows its events cover. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>

  <xsl:template name="dayname">
    <xsl:param name="dow"/>
    <xsl:choose>
      <xsl:when test="$dow = 1">Sunday</xsl:when>
      <xsl:when test="$dow = 2">Monday</xsl:when>
      <xsl:when test="$dow = 3">Tuesday</xsl:when>
      <xsl:when test="$dow = 4">Wednesday</xsl:when>
      <xsl:when test="$dow = 5">Thursday</xsl:when>
      <xsl:when test="$dow = 6">Friday</xsl:when>
      <xsl:otherwise>Saturday</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="Event|Task|Busy">
    <div class="entry {translate(local-name(), 'ETB', 'etb')}" data-uid="{@e_uid}" data-rid="{@e_rid}"
         data-start="{StartTime/@iso}">
      <xsl:if test="edit_command != ''">
        <xsl:attribute name="data-command"><xsl:value-of select="edit_command"/></xsl:attribute>
        <xsl:attribute name="title">Open</xsl:attribute>
      </xsl:if>
      <xsl:if test="@overdue"><xsl:attribute name="data-overdue">true</xsl:attribute></xsl:if>
      <!-- A task is placed by its due time, and shows it. -->
      <xsl:variable name="at" select="StartTime[not(parent::Task)] | DueTime[parent::Task]"/>
      <xsl:if test="$at and @e_allday != '1'">
        <span class="time"><xsl:call-template name="clock"><xsl:with-param name="t" select="$at"/></xsl:call-template></span>
        <xsl:text> </xsl:text>
      </xsl:if>
      <span class="summary">
        <xsl:choose>
          <xsl:when test="self::Busy">Busy</xsl:when>
          <xsl:otherwise><xsl:value-of select="@e_Summary"/></xsl:otherwise>
        </xsl:choose>
      </span>
      <xsl:if test="@e_Location != ''">
        <div class="location"><xsl:value-of select="@e_Location"/></div>
      </xsl:if>
      <xsl:if test="@e_URL">
        <div class="url"><a href="{@e_URL}"><xsl:value-of select="@e_URL"/></a></div>
      </xsl:if>
      <xsl:for-each select="attendee">
        <div class="attendee"><xsl:value-of select="@CN"/></div>
      </xsl:for-each>
    </div>
  </xsl:template>

  <xsl:template match="/">
    <xsl:call-template name="frame">
      <xsl:with-param name="body">
        <xsl:call-template name="datenav"/>
        <div class="layout">
        <div class="view">
        <table class="grid week">
          <tr>
            <th class="hour"></th>
            <xsl:for-each select="//weekcal/weekday">
              <th class="dayhead" data-date="{substring(@iso, 1, 8)}">
                <a class="dayview" href="#" data-command="{command[1]}">
                  <xsl:call-template name="dayname"><xsl:with-param name="dow" select="@dow"/></xsl:call-template>
                  <xsl:text> </xsl:text>
                  <xsl:value-of select="concat(@date, '.', @month, '.')"/>
                </a>
                <xsl:apply-templates select="ComponentGroup/*"/>
              </th>
            </xsl:for-each>
          </tr>
          <xsl:for-each select="//weekcal/timeblock">
            <tr>
              <td class="hour"><xsl:value-of select="concat(StartTime/@hour, ':', StartTime/@minute)"/></td>
              <xsl:for-each select="weekday[@numIntervals != 0]">
                <td class="slot" rowspan="{@numIntervals}"
                    data-date="{substring(../../weekday[count(current()/preceding-sibling::weekday) + 1]/@iso, 1, 8)}">
                  <xsl:if test="command"><a class="new" href="#" title="New event here" data-command="{command[1]}">+</a></xsl:if>
                  <xsl:apply-templates select=".//Event|.//Task|.//Busy"/>
                </td>
              </xsl:for-each>
            </tr>
          </xsl:for-each>
        </table>
        </div>
        <aside><xsl:call-template name="minical"/><xsl:call-template name="groups"/></aside>
        </div>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
